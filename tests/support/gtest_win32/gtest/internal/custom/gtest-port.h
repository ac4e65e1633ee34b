#pragma once
// GoogleTest's own customisation point, for the Windows test programs. The
// Win32 thread model's standard library has no std::mutex, on which
// GoogleTest builds the Notification of its own threading tests; this one
// waits on an atomic flag instead. Everything else of GoogleTest's threading
// uses the system's calls already.
#include <atomic>
#include <chrono>
#include <thread>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing::internal {

class Notification {
 public:
  Notification() = default;
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;
  void Notify() { notified_ = true; }
  void WaitForNotification() {
    while (!notified_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

 private:
  std::atomic<bool> notified_{false};
};

}  // namespace testing::internal
