#pragma once
// How the engine reports progress: status line, finish text and gauge. The
// setup thread calls these; the view they reach hands every update over to
// the window's thread (the wizard posts it, the headless view records it).
#include <cstdint>
#include <vector>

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
