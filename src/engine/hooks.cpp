#include "engine/hooks.h"

#include <atomic>

namespace qvp::engine {
namespace {

std::atomic<ProgressView*> view{nullptr};
std::atomic<std::uint32_t> extractedFiles{0};
std::mutex reporterMutex;
Reporter reporter;
RetryQuestion retryQuestion;

}  // namespace

void SetProgressView(ProgressView* v) { view = v; }

void SetStatusText(const WideString& text) {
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

void SetReporter(Reporter r) {
  std::lock_guard lock(reporterMutex);
  reporter = std::move(r);
}

void Report(const AnsiString& text, const AnsiString& caption) {
  Reporter current;
  {
    std::lock_guard lock(reporterMutex);
    current = reporter;
  }
  if (current) current(text, caption);
}

void SetRetryQuestion(RetryQuestion question) {
  std::lock_guard lock(reporterMutex);
  retryQuestion = std::move(question);
}

bool AskRetry(const AnsiString& text, const AnsiString& caption) {
  RetryQuestion current;
  {
    std::lock_guard lock(reporterMutex);
    current = retryQuestion;
  }
  return current && current(text, caption);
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
