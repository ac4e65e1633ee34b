#pragma once
// Work handed to the window's thread from any other: pushed anywhere, run
// where the window pumps its messages, in the order it came.
#include <deque>
#include <functional>

#include "platform/threads.h"

namespace qvp::ui {

class TaskQueue {
 public:
  // True when the queue was empty: only then does the window need waking,
  // as a queue with tasks in it is being run or has a wake-up on its way.
  bool Push(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    return tasks_.size() == 1;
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
  platform::Mutex mutex_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace qvp::ui
