#include "platform/threads.h"

#include <windows.h>

#include <process.h>

#include <cstdint>
#include <utility>

#include "base/errors.h"
#include "platform/win32/owners.h"

namespace qvp::platform {
namespace {

static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*));

SRWLOCK* Lock(void*& storage) { return reinterpret_cast<SRWLOCK*>(&storage); }

unsigned __stdcall RunBody(void* argument) {
  (*static_cast<std::function<void()>*>(argument))();
  return 0;
}

}  // namespace

void Mutex::lock() { ::AcquireSRWLockExclusive(Lock(lock_)); }
void Mutex::unlock() { ::ReleaseSRWLockExclusive(Lock(lock_)); }

// May return without a notification, so the caller must test its condition again in a loop.
void ConditionVariable::Wait(std::unique_lock<Mutex>& lock) {
  ::SleepConditionVariableSRW(reinterpret_cast<CONDITION_VARIABLE*>(&condition_), Lock(lock.mutex()->lock_),
                              INFINITE, 0);
}

void ConditionVariable::NotifyAll() {
  ::WakeAllConditionVariable(reinterpret_cast<CONDITION_VARIABLE*>(&condition_));
}

// Started through the C runtime, which then keeps its per-thread state right.
Thread::Thread(std::function<void()> body) : body_(std::move(body)) {
  const std::uintptr_t handle = ::_beginthreadex(nullptr, 0, RunBody, &body_, 0, nullptr);
  if (handle == 0) throw Error("Cannot start a thread");
  handle_ = reinterpret_cast<void*>(handle);
}

Thread::~Thread() { Join(); }

void Thread::Join() {
  if (!handle_) return;
  // Taking the handle out first makes a second Join return at once.
  const win32::KernelHandle thread(std::exchange(handle_, nullptr));  // closed once it has ended
  ::WaitForSingleObject(thread.Get(), INFINITE);
}

// The processors this process may run on, which a start with an affinity can make fewer than the machine's.
unsigned HardwareThreads() {
  DWORD_PTR process = 0, system = 0;
  unsigned count = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system))
    for (; process != 0; process &= process - 1) ++count;
  return count ? count : 1;
}

}  // namespace qvp::platform
