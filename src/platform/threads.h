#pragma once
// Threads, a lock and a condition to wait on. On Windows they are the
// system's own (slim reader/writer locks, condition variables, threads of the
// C runtime): the programs are built without a POSIX threads library, which
// the stub would otherwise carry for the few places that need a lock.
#include <functional>
#include <mutex>  // std::lock_guard and std::unique_lock, which work with Mutex

#ifndef _WIN32
#include <condition_variable>
#include <thread>
#endif

namespace qvp::platform {

// Usable with std::lock_guard and std::unique_lock; not recursive.
class Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  void lock();
  void unlock();

 private:
  friend class ConditionVariable;
#ifdef _WIN32
  void* lock_ = nullptr;  // an SRWLOCK, whose initial state is all zeros
#else
  std::mutex mutex_;
#endif
};

class ConditionVariable {
 public:
  ConditionVariable() = default;
  ConditionVariable(const ConditionVariable&) = delete;
  ConditionVariable& operator=(const ConditionVariable&) = delete;
  // Releases the held lock while it waits; may wake without a notification.
  void Wait(std::unique_lock<Mutex>& lock);
  template <typename Predicate>
  void Wait(std::unique_lock<Mutex>& lock, Predicate ready) {
    while (!ready()) Wait(lock);
  }
  void NotifyAll();

 private:
#ifdef _WIN32
  void* condition_ = nullptr;  // a CONDITION_VARIABLE, whose initial state is all zeros
#else
  std::condition_variable_any condition_;
#endif
};

// A thread running body from construction; the destructor waits for it. An
// exception that leaves body ends the process, as with std::thread.
class Thread {
 public:
  explicit Thread(std::function<void()> body);  // throws Error when no thread can be started
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  void Join();

 private:
#ifdef _WIN32
  std::function<void()> body_;  // the thread reads it in place: a Thread never moves
  void* handle_ = nullptr;
#else
  std::thread thread_;
#endif
};

// How many threads the process can run at once (the processors it may use); at least 1.
unsigned HardwareThreads();

}  // namespace qvp::platform
