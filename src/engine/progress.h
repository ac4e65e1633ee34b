#pragma once
// How the engine reports progress: status line, finish text and gauge. The
// setup thread calls these; the view they reach hands every update over to
// the window's thread (the wizard posts it, the headless view records it).
#include <cstdint>
#include <vector>

#include "base/types.h"
#include "platform/threads.h"

namespace qvp::engine {

class TSetupRun;

class ProgressView {
 public:
  virtual ~ProgressView() = default;
  virtual void ShowStatus(const WideString& text) = 0;
  virtual void ShowFinish(const WideString& text, bool repaintNow) = 0;
  virtual void ShowProgress(std::uint32_t position) = 0;
};

// Each goes to the run's view (TSetupRun::SetProgressView); without one
// (unattended runs, no such controls) nothing shows.
void SetStatusText(const TSetupRun& run, const WideString& text);
void SetFinishText(const TSetupRun& run, const WideString& text, bool repaintNow);
// Counts one more file (TSetupRun::ExtractedFiles); with advance the gauge moves to the count.
void StepProgress(TSetupRun& run, bool advance);
// Moves the gauge to a position of the run's own (the uninstallation counts items).
void SetProgressPosition(const TSetupRun& run, std::uint32_t position);
// The status line before the first of them: "Status: 0 of N files extracted",
// "Status: 0 of N items remaining".
WideString ExtractionStartStatus(std::uint32_t files);
WideString RemovalStartStatus(std::uint32_t items);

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
