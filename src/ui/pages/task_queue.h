#pragma once
// Work handed to the window's thread from any other: pushed anywhere, run
// where the window pumps its messages, in the order it came.
#include <deque>
#include <functional>
#include <mutex>

namespace qvp::ui {

class TaskQueue {
 public:
  void Push(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  // Runs everything waiting, including what the tasks themselves push.
  void RunAll() {
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(mutex_);
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace qvp::ui
