#pragma once
// Drives the real setup program's wizard from outside, as a person would:
// finds its window, reads the texts of its controls, presses buttons, types
// into the folder edit, answers its questions and takes screenshots.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/win32/owners.h"

namespace qvp::test {

class WizardDriver {
 public:
  // Starts the program with its arguments (no /S) and waits for its wizard
  // (unless told not to: a question may come first).
  explicit WizardDriver(const std::wstring& commandLine, bool waitForWizard = true);
  // Waits for the wizard's window; false when none came.
  bool WaitForWizard(unsigned timeoutMs = 30000);
  ~WizardDriver();

  bool Found() const { return window_ != nullptr; }
  HWND Window() const { return window_; }
  std::wstring Caption() const;
  // The visible button with this caption, or nullptr.
  HWND Button(const std::wstring& caption) const;
  HWND ButtonAt(int index) const;  // 0 language, 1 Back, 2 Next, 3 Cancel
  // The texts of the visible labels of the page, one per line.
  std::wstring PageTexts() const;
  // The first visible control of a window class ("Edit", "SysTreeView32"),
  // or the first of any page, shown or not.
  HWND Control(const wchar_t* windowClass, bool visibleOnly = true) const;
  // The first label, on any page, whose text starts so.
  HWND Label(const std::wstring& start) const;
  // The width of the text in the control's font, in pixels.
  static int TextWidth(HWND control, const std::wstring& text);
  // A button's caption (its "&" left out) fits inside it with a margin on each side.
  static bool FitsItsText(HWND button);
  static std::wstring Text(HWND control);
  static bool Shown(HWND control) { return control && ::IsWindowVisible(control); }
  static bool Enabled(HWND control) { return control && ::IsWindowEnabled(control); }

  // Everything below acts as a person does, through real input (SendInput):
  // the mouse clicks where the control is, the keys go to the window that
  // has the focus, as they would from the keyboard.
  // A click on the button.
  void Press(HWND button) const;
  // A click on the button while the program works (a run going on): its
  // window in front already, the click is not held back until the program
  // looks idle, as a person's is not.
  void PressWhileBusy(HWND button) const;
  // A click into the edit, its text selected (End, Shift+Home) and replaced by
  // the typed one; true once the edit shows it.
  bool Type(HWND edit, const std::wstring& text) const;
  // A key pressed in the wizard (VK_RETURN, VK_ESCAPE, VK_TAB, or 'N' with Alt).
  void Key(WORD key, bool alt = false) const;
  // Picks it as a person does, through real input: a click on the language
  // button opens the menu, the arrow keys move to the item, Enter takes it.
  bool ChooseLanguageByMenu(int index) const;
  // The same by the keyboard alone, from Next where the focus starts: Shift+Tab
  // to the language button, Space opens the menu, the arrow keys and Enter choose.
  bool ChooseLanguageByKeys(int index) const;
  // The control has the keyboard focus in the program's window.
  bool IsFocused(HWND control) const;
  // How many times longer every wait may take: QVP_TEST_TIME_SCALE, for a
  // program run through emulation; 1 when unset.
  static unsigned TimeScale();

  // Waits until the condition holds; false after timeoutMs (times the scale).
  template <typename Condition>
  bool WaitFor(Condition condition, unsigned timeoutMs = 60000) const {
    const unsigned limit = timeoutMs * TimeScale();
    for (unsigned waited = 0; waited < limit; waited += 50) {
      if (condition()) return true;
      ::Sleep(50);
    }
    return condition();
  }
  // The program's question box (a dialog of its own), answered with a click
  // on the button of that id; true once the box has gone.
  bool Answer(int buttonId, std::wstring* text = nullptr) const;
  // Into the screenshots folder, or to a full path; PNG or BMP by the name's
  // extension. False also when the page looks empty: fewer than 8 colours.
  bool Screenshot(const std::string& name) const;
  // Waits for the program to end; its exit code, or -1 after the time.
  int ExitCode(unsigned timeoutMs = 60000) const;

 private:
  std::vector<HWND> Children() const;
  // Brings the window to the front and waits until it has the keyboard focus.
  void Activate(HWND window) const;
  // Once the language menu is open: Down to the item of that index, then Enter.
  bool PickFromMenu(int index) const;
  platform::win32::KernelHandle process_;
  DWORD processId_ = 0;
  HWND window_ = nullptr;
};

}  // namespace qvp::test
