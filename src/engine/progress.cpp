#include "engine/progress.h"

#include <atomic>
#include <string>

#include "engine/run_state.h"
#include "platform/system.h"

namespace qvp::engine {
namespace {

// Where the run's progress goes: the program's wiring, kept from run to run.
std::atomic<ProgressView*> view{nullptr};

}  // namespace

void SetProgressView(ProgressView* v) { view = v; }

void SetStatusText(const WideString& text) {
  if (ProgressView* v = view) v->ShowStatus(text);
}

void SetFinishText(const WideString& text, bool repaintNow) {
  if (ProgressView* v = view) v->ShowFinish(text, repaintNow);
}

void StepProgress(bool advance) {
  const std::uint32_t count = ++Run().ExtractedFiles;
  if (ProgressView* v = view; v && advance) v->ShowProgress(count);
}

void SetProgressPosition(std::uint32_t position) {
  if (ProgressView* v = view) v->ShowProgress(position);
}

std::uint32_t ExtractedFileCount() { return Run().ExtractedFiles; }

WideString ExtractionStartStatus(std::uint32_t files) {
  return u"Status: 0 of " + platform::AnsiToWide(std::to_string(files)) + u" files extracted";
}

WideString RemovalStartStatus(std::uint32_t items) {
  return u"Status: 0 of " + platform::AnsiToWide(std::to_string(items)) + u" items remaining";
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
