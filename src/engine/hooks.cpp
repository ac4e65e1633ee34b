#include "engine/hooks.h"

#include <atomic>

namespace qvp::engine {
namespace {

std::atomic<ProgressView*> view{nullptr};
std::atomic<std::uint32_t> extractedFiles{0};
// A function the top injects and the worker thread calls: set and read under a lock.
template <typename Function>
class Injected {
 public:
  void Set(Function f) {
    std::lock_guard lock(mutex_);
    function_ = std::move(f);
  }
  Function Get() const {
    std::lock_guard lock(mutex_);
    return function_;
  }

 private:
  mutable platform::Mutex mutex_;
  Function function_;
};

std::atomic<UserChannel*> channel{nullptr};
Injected<std::function<void()>> runEndAction;

}  // namespace

void SetProgressView(ProgressView* v) { view = v; }

void SetStatusText(const WideString& text) {
  // Read once into a local, so clearing the view meanwhile cannot put a null between test and
  // call.
  if (ProgressView* v = view) v->ShowStatus(text);
}

void SetFinishText(const WideString& text, bool repaintNow) {
  if (ProgressView* v = view) v->ShowFinish(text, repaintNow);
}

void StepProgress(bool advance) {
  const std::uint32_t count = ++extractedFiles;
  if (ProgressView* v = view; v && advance) v->ShowProgress(count);
}

void SetProgressPosition(std::uint32_t position) {
  if (ProgressView* v = view) v->ShowProgress(position);
}

std::uint32_t ExtractedFileCount() { return extractedFiles; }

void SetChannel(UserChannel* c) { channel = c; }

UserChannel& Channel() {
  UserChannel* current = channel;
  return current ? *current : SilentChannel();
}

void SetRunEndAction(std::function<void()> action) { runEndAction.Set(std::move(action)); }

void RunEndAction() {
  const std::function<void()> action = runEndAction.Get();
  runEndAction.Set(nullptr);
  if (action) action();
}

void RecordingProgressView::ShowStatus(const WideString& text) {
  std::lock_guard lock(mutex_);
  statuses_.push_back(text);
}

void RecordingProgressView::ShowFinish(const WideString& text, bool) {
  std::lock_guard lock(mutex_);
  finishes_.push_back(text);
}

void RecordingProgressView::ShowProgress(std::uint32_t position) {
  std::lock_guard lock(mutex_);
  positions_.push_back(position);
}

// Returns a copy, which stays steady while another thread adds more.
std::vector<WideString> RecordingProgressView::Statuses() const {
  std::lock_guard lock(mutex_);
  return statuses_;
}

std::vector<WideString> RecordingProgressView::Finishes() const {
  std::lock_guard lock(mutex_);
  return finishes_;
}

std::vector<std::uint32_t> RecordingProgressView::Positions() const {
  std::lock_guard lock(mutex_);
  return positions_;
}

}  // namespace qvp::engine
