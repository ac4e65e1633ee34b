/*
 * Starts a program and works its wizard window from another process: state is read through window
 * enumeration and messages, while actions go in as real mouse and keyboard input. WaitForWizard
 * sets the window that the queries and actions use, so it has to succeed first; Answer needs only
 * the process id and finds its dialog anew. Because input lands wherever the front window and the
 * focus are, actions other than PressWhileBusy first pass through Activate. Conditions are polled
 * with WaitFor, whose limits TimeScale stretches.
 */
#include "win/wizard_driver.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "win/screenshot.h"

namespace qvp::test {
namespace {

// The class and process are the question, found is the answer. FindTopWindow writes found only on
// a match, so it must start as null.
struct Search {
  DWORD processId;
  const wchar_t* windowClass;
  HWND found;
};

BOOL CALLBACK FindTopWindow(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  wchar_t name[64] = L"";
  ::GetClassNameW(window, name, 64);
  // The class name is compared with its case, unlike in Control.
  if (owner == search->processId && ::IsWindowVisible(window) && std::wstring(name) == search->windowClass) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK Collect(HWND window, LPARAM data) {
  reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
  return TRUE;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = L"";
  ::GetClassNameW(window, name, 64);
  return name;
}

struct Listing {
  DWORD processId;
  std::wstring text;
};

BOOL CALLBACK ListTopWindow(HWND window, LPARAM data) {
  auto* list = reinterpret_cast<Listing*>(data);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  if (owner == list->processId && ::IsWindowVisible(window)) {
    wchar_t caption[128] = L"";
    ::GetWindowTextW(window, caption, 128);
    // One window adds, for example, [#32770 "Error"] and a space.
    list->text += L"[" + ClassOf(window) + L" \"" + caption + L"\"] ";
  }
  return TRUE;
}

// Its visible top windows, class and caption, for a failure's message.
std::wstring TopWindowsOf(DWORD processId) {
  Listing listing{processId, L""};
  ::EnumWindows(&ListTopWindow, reinterpret_cast<LPARAM>(&listing));
  return listing.text.empty() ? L"no window" : listing.text;
}

// Returns false so that a caller can print the reason and fail in a single return statement.
bool Report(const std::wstring& what) {
  std::fwprintf(stderr, L"%ls\n", what.c_str());
  return false;
}

}  // namespace

WizardDriver::WizardDriver(const std::wstring& commandLine, bool waitForWizard) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into its command line, so it gets a copy that can be changed.
  std::wstring line = commandLine;
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return;
  process_.Reset(pi.hProcess);
  ::CloseHandle(pi.hThread);
  processId_ = pi.dwProcessId;
  // The result is not kept: after a timeout window_ is null and Found() says so.
  if (waitForWizard) WaitForWizard();
}

bool WizardDriver::WaitForWizard(unsigned timeoutMs) {
  return WaitFor(
      [&] {
        // A fresh search on every poll, so window_ also goes back to null when a wizard found
        // earlier is no longer there.
        Search search{processId_, L"QvpWizard", nullptr};
        ::EnumWindows(&FindTopWindow, reinterpret_cast<LPARAM>(&search));
        window_ = search.found;
        return window_ != nullptr;
      },
      timeoutMs);
}

unsigned WizardDriver::TimeScale() {
  // The environment is read on the first call only; a later change has no effect.
  static const unsigned scale = [] {
    const char* text = std::getenv("QVP_TEST_TIME_SCALE");
    const long value = text ? std::strtol(text, nullptr, 10) : 1;
    // Out of range or not a number means 1: "8" turns a 3000 ms limit into 24000, while "abc"
    // (read as 0) and "500" leave it as it is.
    return value >= 1 && value <= 100 ? static_cast<unsigned>(value) : 1u;
  }();
  return scale;
}

WizardDriver::~WizardDriver() {
  if (process_ && ::WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT)
    ::TerminateProcess(process_.Get(), 99);
}

std::vector<HWND> WizardDriver::Children() const {
  std::vector<HWND> children;
  // The enumeration goes down through all levels, so controls inside panels are listed too. With a
  // null parent it would list the desktop's top windows instead, hence the check.
  if (window_) ::EnumChildWindows(window_, &Collect, reinterpret_cast<LPARAM>(&children));
  return children;
}

// WM_GETTEXT is sent directly because GetWindowText does not fetch the text of a control in
// another process. The time limit keeps a hung program from blocking the test; the text is then
// empty.
std::wstring WizardDriver::Text(HWND control) {
  wchar_t text[1024] = L"";
  ::SendMessageTimeoutW(control, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                        5000 * TimeScale(), nullptr);
  return text;
}

std::wstring WizardDriver::Caption() const { return Text(window_); }

// The caption must match whole, with any "&" that the button's text contains.
HWND WizardDriver::Button(const std::wstring& caption) const {
  for (HWND child : Children())
    if (ClassOf(child) == L"Button" && ::IsWindowVisible(child) && Text(child) == caption) return child;
  return nullptr;
}

HWND WizardDriver::ButtonAt(int index) const {
  // The row's buttons in creation order, after the page controls' own.
  std::vector<HWND> row;
  for (HWND child : Children()) {
    HWND parent = ::GetParent(child);
    RECT rect, page;
    ::GetWindowRect(parent, &rect);
    ::GetWindowRect(window_, &page);
    // The row's buttons sit in a panel, not directly in the wizard, and that panel starts more
    // than 100 pixels below the window's top: with the window at 200, it must start below 300.
    // Hidden buttons count as well, so an index keeps its meaning when one is not shown.
    if (ClassOf(child) == L"Button" && rect.top > page.top + 100 && parent != window_) row.push_back(child);
  }
  return index < static_cast<int>(row.size()) ? row[static_cast<std::size_t>(index)] : nullptr;
}

std::wstring WizardDriver::PageTexts() const {
  std::wstring texts;
  for (HWND child : Children())
    if (ClassOf(child) == L"Static" && ::IsWindowVisible(child) && !Text(child).empty())
      texts += Text(child) + L"\n";
  return texts;
}

HWND WizardDriver::Control(const wchar_t* windowClass, bool visibleOnly) const {
  // Windows ignores case in class names, so "EDIT" finds "Edit" too.
  for (HWND child : Children())
    if (::lstrcmpiW(ClassOf(child).c_str(), windowClass) == 0 && (!visibleOnly || ::IsWindowVisible(child)))
      return child;
  return nullptr;
}

HWND WizardDriver::Label(const std::wstring& start) const {
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // prefix test.
  for (HWND child : Children())
    if (ClassOf(child) == L"Static" && Text(child).rfind(start, 0) == 0) return child;
  return nullptr;
}

int WizardDriver::TextWidth(HWND control, const std::wstring& text) {
  const HDC dc = ::GetDC(control);
  // A control that was given no font answers null here, and the stock GUI font stands in.
  const auto font = reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0));
  const HGDIOBJ before = ::SelectObject(dc, font ? font : ::GetStockObject(DEFAULT_GUI_FONT));
  SIZE size{};
  ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  ::SelectObject(dc, before);
  ::ReleaseDC(control, dc);
  return size.cx;
}

bool WizardDriver::FitsItsText(HWND button) {
  std::wstring caption = Text(button);
  // The "&" marks the access key and is not drawn, so it must not count towards the width.
  caption.erase(std::remove(caption.begin(), caption.end(), L'&'), caption.end());
  RECT client;
  ::GetClientRect(button, &client);
  const HDC dc = ::GetDC(button);
  // Eight pixels at 96 dots per inch, scaled: at 144 it is 12, so the caption must leave 24 free
  // in all.
  const int margin = ::MulDiv(8, ::GetDeviceCaps(dc, LOGPIXELSX), 96);
  ::ReleaseDC(button, dc);
  return TextWidth(button, caption) + 2 * margin <= client.right;
}

namespace {

// Events passed in one SendInput call are not mixed with other input. The pause gives the program
// time to take them before the next step.
void Send(std::vector<INPUT> inputs) {
  ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  ::Sleep(100);
}

INPUT KeyInput(WORD key, DWORD flags = 0) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key;
  input.ki.dwFlags = flags;
  return input;
}

void SendKey(WORD key, bool shift = false) {
  std::vector<INPUT> inputs;
  if (shift) inputs.push_back(KeyInput(VK_SHIFT));
  inputs.push_back(KeyInput(key));
  inputs.push_back(KeyInput(key, KEYEVENTF_KEYUP));
  // Shift is released last; left down, it would change every key and click that follows.
  if (shift) inputs.push_back(KeyInput(VK_SHIFT, KEYEVENTF_KEYUP));
  Send(inputs);
}

INPUT MouseInput(POINT at, DWORD flags) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  // Absolute mouse coordinates run from 0 to 65535 across the primary screen: on one 1920 pixels
  // wide, x = 960 becomes 960 * 65535 / 1919 = 32784.
  input.mi.dx = at.x * 65535 / (::GetSystemMetrics(SM_CXSCREEN) - 1);
  input.mi.dy = at.y * 65535 / (::GetSystemMetrics(SM_CYSCREEN) - 1);
  input.mi.dwFlags = flags | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  return input;
}

// A left click in the middle of the window, as the mouse makes it. Under
// Wine the pointer's position also comes back from the X server, late when
// the program was busy: a button pressed where the pointer "is" could land
// where it was a step before (the Next button, say). So the pointer moves
// first, the click waits until it is there, and each of its events carries
// the point.
void ClickOn(HWND control) {
  RECT rect;
  ::GetWindowRect(control, &rect);
  const POINT at{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  Send({MouseInput(at, 0)});
  for (int waited = 0; waited < 2000; waited += 20) {
    POINT now{};
    // One pixel of difference is accepted, as the conversion in MouseInput rounds down. After 2
    // seconds the click is sent anyway.
    if (::GetCursorPos(&now) && std::abs(now.x - at.x) <= 1 && std::abs(now.y - at.y) <= 1) break;
    ::Sleep(20);
  }
  Send({MouseInput(at, MOUSEEVENTF_LEFTDOWN), MouseInput(at, MOUSEEVENTF_LEFTUP)});
}

BOOL CALLBACK FindMenu(HWND window, LPARAM found) {
  wchar_t name[16] = {};
  ::GetClassNameW(window, name, 16);
  // The system's own class for popup menus. An open menu is a top-level window, not a child of the
  // wizard, so MenuOpen has to enumerate the top windows.
  if (std::wstring(name) == L"#32768" && ::IsWindowVisible(window)) {
    *reinterpret_cast<bool*>(found) = true;
    return FALSE;
  }
  return TRUE;
}

bool MenuOpen() {
  bool open = false;
  ::EnumWindows(&FindMenu, reinterpret_cast<LPARAM>(&open));
  return open;
}

}  // namespace

void WizardDriver::Press(HWND button) const {
  Activate(window_);
  ClickOn(button);
}

bool WizardDriver::Type(HWND edit, const std::wstring& text) const {
  Activate(window_);
  ClickOn(edit);
  // Without the focus the keys would change some other control, so nothing is typed until the edit
  // has it.
  if (!WaitFor([&] { return IsFocused(edit); }, 3000)) return false;
  // Everything there selected (End, then Shift+Home), and replaced by what is typed.
  SendKey(VK_END);
  SendKey(VK_HOME, true);
  std::vector<INPUT> typed;
  for (wchar_t c : text) {
    INPUT down{}, up{};
    down.type = up.type = INPUT_KEYBOARD;
    // A Unicode event carries the UTF-16 unit in wScan and no virtual key, so the result does not
    // depend on the keyboard layout.
    down.ki.wScan = up.ki.wScan = c;
    down.ki.dwFlags = KEYEVENTF_UNICODE;
    up.ki.dwFlags = KEYEVENTF_UNICODE | KEYEVENTF_KEYUP;
    typed.push_back(down);
    typed.push_back(up);
  }
  // With no characters to type the selection would simply stay, so Delete removes it.
  if (text.empty()) typed = {KeyInput(VK_DELETE), KeyInput(VK_DELETE, KEYEVENTF_KEYUP)};
  Send(typed);
  return WaitFor([&] { return Text(edit) == text; }, 5000);
}

void WizardDriver::Key(WORD key, bool alt) const {
  Activate(window_);
  if (!alt) return SendKey(key);
  Send(
      {KeyInput(VK_MENU), KeyInput(key), KeyInput(key, KEYEVENTF_KEYUP), KeyInput(VK_MENU, KEYEVENTF_KEYUP)});
}

bool WizardDriver::ChooseLanguageByMenu(int index) const {
  const HWND button = ButtonAt(0);
  if (!button) return false;
  Activate(window_);
  ClickOn(button);
  return PickFromMenu(index);
}

bool WizardDriver::ChooseLanguageByKeys(int index) const {
  const HWND button = ButtonAt(0);
  if (!button) return false;
  Activate(window_);
  for (int tabs = 0; tabs < 6 && !IsFocused(button); ++tabs) {
    SendKey(VK_TAB, true);
    // Focus moves in the other process, some time after the key. Without this wait a further
    // Shift+Tab could carry it past the button.
    if (WaitFor([&] { return IsFocused(button); }, 300)) break;
  }
  if (!IsFocused(button)) return false;
  SendKey(VK_SPACE);
  return PickFromMenu(index);
}

bool WizardDriver::PickFromMenu(int index) const {
  // Keys sent before the menu is up would go to the wizard itself.
  if (!WaitFor([] { return MenuOpen(); }, 5000)) return false;
  // A menu just opened has no item marked: the first Down marks the first.
  for (int i = 0; i <= index; ++i) SendKey(VK_DOWN);
  // Index 2 took three Downs to reach. True below means that the keys were sent, not that the
  // language has changed.
  SendKey(VK_RETURN);
  return true;
}

void WizardDriver::PressWhileBusy(HWND button) const {
  ::SetForegroundWindow(window_);
  ClickOn(button);
}

void WizardDriver::Activate(HWND window) const {
  // A person acts once the window is in front and has a control with the
  // focus; input sent before that would go to whatever was in front.
  ::SetForegroundWindow(window);
  // And once the program has dealt with what came before: a page it is still
  // building would take the next input late, after what the system did meanwhile.
  if (process_) ::WaitForInputIdle(process_.Get(), 10000 * TimeScale());
  // The outcome is ignored: after the time limit the caller's input is sent all the same, and its
  // own checks tell whether it worked.
  WaitFor(
      [&] {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        return ::GetForegroundWindow() == window &&
               ::GetGUIThreadInfo(::GetWindowThreadProcessId(window, nullptr), &info) && info.hwndFocus;
      },
      3000);
}

bool WizardDriver::IsFocused(HWND control) const {
  // GetFocus sees only the calling thread's windows; GetGUIThreadInfo can ask the wizard's thread,
  // and requires cbSize to be set first.
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  return ::GetGUIThreadInfo(::GetWindowThreadProcessId(window_, nullptr), &info) && info.hwndFocus == control;
}

bool WizardDriver::Answer(int buttonId, std::wstring* text) const {
  Search search{processId_, L"#32770", nullptr};
  if (!WaitFor([&] {
        search.found = nullptr;
        ::EnumWindows(&FindTopWindow, reinterpret_cast<LPARAM>(&search));
        return search.found != nullptr;
      }))
    return Report(L"no question came; the program shows: " + TopWindowsOf(processId_));
  // The label texts are appended to what the string already holds, and they are read before the
  // click, while the box still exists.
  if (text) {
    std::vector<HWND> children;
    ::EnumChildWindows(search.found, &Collect, reinterpret_cast<LPARAM>(&children));
    for (HWND child : children)
      if (ClassOf(child) == L"Static") *text += Text(child);
  }
  const HWND button = ::GetDlgItem(search.found, buttonId);
  if (!button) return false;
  // As a person does: once more when a click did not take, the box being still there.
  auto gone = [&] { return !::IsWindow(search.found) || !::IsWindowVisible(search.found); };
  // Checked before each click, so a box that closes late is not clicked again where it used to be.
  for (int click = 0; click < 3 && !gone(); ++click) {
    Activate(search.found);
    ClickOn(button);
    if (WaitFor(gone, 3000)) return true;
  }
  return gone();
}

bool WizardDriver::Screenshot(const std::string& name) const {
  ::Sleep(200);  // the last paint
  const bool fullPath = name.find('\\') != std::string::npos || name.find('/') != std::string::npos;
  if (!SaveScreenshot(window_, fullPath ? name : ScreenshotFolder() + name)) return false;
  // A page that no longer renders shows one or two colours: the page and the buttons' face.
  std::vector<std::uint32_t> colours = CaptureClient(window_).Pixels;
  // Sorted first, because unique drops only neighbouring repeats; what remains is the number of
  // different colours.
  std::sort(colours.begin(), colours.end());
  return std::unique(colours.begin(), colours.end()) - colours.begin() >= 8;
}

int WizardDriver::ExitCode(unsigned timeoutMs) const {
  // A program that never started gives -1 as well, the same answer as one still running when the
  // time is up.
  if (!process_ || ::WaitForSingleObject(process_.Get(), timeoutMs * TimeScale()) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  ::GetExitCodeProcess(process_.Get(), &code);
  return static_cast<int>(code);
}

}  // namespace qvp::test
