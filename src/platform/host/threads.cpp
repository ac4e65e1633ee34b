/*
 * Puts the standard mutex, condition variable and thread behind the platform's own types, and
 * counts usable processors.
 */
#include "platform/threads.h"

#include <sched.h>

#include <system_error>

#include "base/errors.h"

namespace qvp::platform {

void Mutex::lock() { mutex_.lock(); }
void Mutex::unlock() { mutex_.unlock(); }

// The caller must hold the lock; it is released while waiting. Waking can happen without a
// notification, so callers test their condition again.
void ConditionVariable::Wait(std::unique_lock<Mutex>& lock) { condition_.wait(lock); }
void ConditionVariable::NotifyAll() { condition_.notify_all(); }

Thread::Thread(std::function<void()> body) {
  try {
    thread_ = std::thread(std::move(body));
  } catch (const std::system_error& e) {
    throw Error(std::string("Cannot start a thread: ") + e.what());
  }
}

Thread::~Thread() { Join(); }

void Thread::Join() {
  // A thread already joined is skipped, so the destructor may follow an explicit Join.
  if (thread_.joinable()) thread_.join();
}

unsigned HardwareThreads() {
  // The processors this process may run on (taskset makes them fewer than the machine's).
  cpu_set_t allowed;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
    return static_cast<unsigned>(CPU_COUNT(&allowed));
  const unsigned n = std::thread::hardware_concurrency();
  return n ? n : 1;
}

}  // namespace qvp::platform
