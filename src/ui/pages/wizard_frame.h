#pragma once
// The wizard's window as the wizard's logic sees it: the page area and its
// control factory, the four buttons, the language menu, the caption, and a
// way to run work on the window's thread. The Windows build makes a real
// window; tests use a recording one.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/types.h"
#include "ui/pages/widget.h"

namespace qvp::ui {

// What the window reports; each may be empty.
struct WizardEvents {
  std::function<void()> Back;
  std::function<void()> Next;
  std::function<void()> Cancel;  // the Cancel button, Esc and the window's close box
  std::function<void(int index)> LanguageChosen;
};

class WizardFrame {
 public:
  virtual ~WizardFrame() = default;
  virtual WidgetFactory& PageFactory() = 0;
  virtual Widget& BackButton() = 0;
  virtual Widget& NextButton() = 0;
  virtual Widget& CancelButton() = 0;
  virtual Widget& LanguageButton() = 0;
  virtual void SetEvents(WizardEvents events) = 0;
  virtual void SetCaption(const WideString& caption) = 0;
  virtual void SetPageColour(std::uint32_t colour) = 0;
  // The language menu's items, in order, with the checked one.
  virtual void SetLanguageMenu(const std::vector<WideString>& names, int checked) = 0;
  // Asks Yes or No; true for Yes.
  virtual bool AskYesNo(const WideString& text, const WideString& caption) = 0;
  // Runs task on the window's thread, later; safe from any thread.
  virtual void Post(std::function<void()> task) = 0;
  // Handles what is waiting (painting, input, posted tasks) and returns.
  virtual void PumpMessages() = 0;
  // Returns once something waits to be handled, or after ms milliseconds.
  virtual void WaitForMessages(std::uint32_t ms) = 0;
  // Shows the window and handles its messages until it is closed.
  virtual void Run() = 0;
  // Closes the window (Run returns).
  virtual void Close() = 0;
};

// The real window where there is a desktop (Windows), nothing elsewhere.
std::unique_ptr<WizardFrame> CreateWizardWindow();

}  // namespace qvp::ui
