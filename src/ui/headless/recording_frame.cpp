/*
 * Queues tasks under a lock and runs them in posting order with the lock released, so that a task
 * may post another.
 */
#include "ui/headless/recording_frame.h"

namespace qvp::ui {

void RecordingFrame::Post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  posted_.push_back(std::move(task));
}

void RecordingFrame::PumpMessages() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (posted_.empty()) return;
      task = std::move(posted_.front());
      posted_.pop_front();
    }
    task();
  }
}

}  // namespace qvp::ui
