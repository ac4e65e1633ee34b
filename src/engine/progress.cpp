/*
 * Forwards status text, finish text and gauge positions to the view attached to the run, and drops
 * them when there is none. RecordingProgressView is the windowless receiver: it appends each
 * update to a list of its own, with one mutex guarding all three lists.
 */
#include "engine/progress.h"

#include <string>

#include "engine/run_state.h"
#include "platform/system.h"

namespace qvp::engine {
void SetStatusText(const TSetupRun& run, const WideString& text) {
  if (ProgressView* view = run.Progress()) view->ShowStatus(text);
}

void SetFinishText(const TSetupRun& run, const WideString& text, bool repaintNow) {
  if (ProgressView* view = run.Progress()) view->ShowFinish(text, repaintNow);
}

void StepProgress(TSetupRun& run, bool advance) {
  // Counted before the view is looked at, so ExtractedFiles stays right without a view or with
  // advance false. The gauge then catches up at the next advancing step: after two silent files,
  // the third shows 3.
  const std::uint32_t count = ++run.ExtractedFiles;
  if (ProgressView* view = run.Progress(); view && advance) view->ShowProgress(count);
}

void SetProgressPosition(const TSetupRun& run, std::uint32_t position) {
  if (ProgressView* view = run.Progress()) view->ShowProgress(position);
}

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

// Returns a copy made under the lock, so the caller can walk it while updates still arrive.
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
