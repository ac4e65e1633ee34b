#pragma once
// How the engine reports progress: status line, finish text and gauge. The
// setup thread calls these; the view they reach hands every update over to
// the window's thread (the wizard posts it, the headless view records it).
#include <cstdint>
#include <functional>
#include <vector>

#include "base/report.h"
#include "base/types.h"
#include "platform/threads.h"

namespace qvp::engine {

class ProgressView {
 public:
  virtual ~ProgressView() = default;
  virtual void ShowStatus(const WideString& text) = 0;
  virtual void ShowFinish(const WideString& text, bool repaintNow) = 0;
  virtual void ShowProgress(std::uint32_t position) = 0;
};

// The view engine progress goes to; nullptr (unattended runs, no such controls) shows nothing.
void SetProgressView(ProgressView* view);

void SetStatusText(const WideString& text);
void SetFinishText(const WideString& text, bool repaintNow);
// Counts one more file; with advance the gauge moves to the count.
void StepProgress(bool advance);
// Moves the gauge to a position of the run's own (the uninstallation counts items).
void SetProgressPosition(std::uint32_t position);
std::uint32_t ExtractedFileCount();

// Where the engine's messages go (a refused entry name); none set, they are dropped.
void SetReporter(Reporter reporter);
void Report(const AnsiString& text, const AnsiString& caption);

// What the engine asks when a step can be tried again (a file that cannot be
// written): true to retry, false to give up. The setup asks with Retry and
// Cancel buttons; unattended runs and a missing question give up, so nothing
// retries with nobody there to remove the cause.
using RetryQuestion = std::function<bool(const AnsiString& text, const AnsiString& caption)>;
void SetRetryQuestion(RetryQuestion question);
bool AskRetry(const AnsiString& text, const AnsiString& caption);

// What a run does after its last line: a command that put work off to the
// end of the run (an archive left open to be saved) registers it here. The
// run calls it once and clears it.
void SetRunEndAction(std::function<void()> action);
void RunEndAction();

// How a step that cannot go on ends the run (a game archive that is refused):
// shown tells whether the user has seen the text already. The setup shows it
// and ends the process; with none set, EndFatally returns and the caller
// raises an error instead.
using FatalEnd = std::function<void(const AnsiString& text, bool shown)>;
void SetFatalEnd(FatalEnd end);
void EndFatally(const AnsiString& text, bool shown);

// A view without a window: keeps everything it was shown, safely across threads.
class RecordingProgressView : public ProgressView {
 public:
  void ShowStatus(const WideString& text) override;
  void ShowFinish(const WideString& text, bool repaintNow) override;
  void ShowProgress(std::uint32_t position) override;
  std::vector<WideString> Statuses() const;
  std::vector<WideString> Finishes() const;
  std::vector<std::uint32_t> Positions() const;

 private:
  mutable platform::Mutex mutex_;
  std::vector<WideString> statuses_;
  std::vector<WideString> finishes_;
  std::vector<std::uint32_t> positions_;
};

}  // namespace qvp::engine
