// The verification window under Wine: the real window read back control by
// control while the start-up's verification counts up, a screenshot of it,
// and the real program's message box and window seen from outside.
#include <windows.h>

#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/verification.h"
#include "archive/pak.h"
#include "platform/win32/owners.h"
#include "support/scratch.h"
#include "support/setup_builder.h"
#include "ui/win32/verify_window.h"
#include "win/screenshot.h"

namespace {

namespace win32 = qvp::platform::win32;

// Text past 255 characters is cut; a window without text gives an empty string, the buffer being
// zeroed beforehand.
std::wstring WindowText(HWND hwnd) {
  wchar_t buffer[256] = {};
  ::GetWindowTextW(hwnd, buffer, 256);
  return buffer;
}

// Records what the real window shows after every repaint.
class WatchedWindow : public qvp::ui::VerifyView {
 public:
  void SetStatus(const qvp::AnsiString& text) override { window.SetStatus(text); }
  void SetProgress(int position, int maximum) override { window.SetProgress(position, maximum); }
  void Repaint() override {
    // The real repaint comes first, then the readings: text and position are asked from the
    // controls, not kept from the setters' arguments, so a value that never reached its control
    // shows up in the test. Both lists grow together, one element per repaint.
    window.Repaint();
    statuses.push_back(WindowText(window.StatusLabel()));
    positions.push_back(static_cast<int>(::SendMessageW(window.ProgressBar1(), PBM_GETPOS, 0, 0)));
    lastRepaint = ::GetTickCount();
    // True at one repaint only. In the twelve-entry test the first repaint shows 0, so the third
    // shows 2 out of 12.
    if (statuses.size() == 3)
      screenshotTaken =
          qvp::test::SaveScreenshot(window.Window(), qvp::test::ScreenshotFolder() + "verify-window.bmp");
  }
  bool Visible() const override { return window.Visible(); }

  qvp::ui::win32::TFrmVerify window;
  std::vector<std::wstring> statuses;
  std::vector<int> positions;
  DWORD lastRepaint = 0;
  bool screenshotTaken = false;
};

TEST(VerifyWindow, LayoutAsDesigned) {
  qvp::ui::win32::TFrmVerify form;
  ASSERT_TRUE(form.Window());
  EXPECT_EQ(WindowText(form.Window()), L"Verifying Contents");
  RECT client;
  ::GetClientRect(form.Window(), &client);
  // A client rectangle starts at 0,0, so right and bottom are the width and the height.
  EXPECT_EQ(client.right, 321);
  EXPECT_EQ(client.bottom, 70);
  const LONG_PTR style = ::GetWindowLongPtrW(form.Window(), GWL_STYLE);
  EXPECT_FALSE(style & WS_SYSMENU) << "no border icons";
  EXPECT_TRUE(::GetWindowLongPtrW(form.Window(), GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
  EXPECT_TRUE(::IsWindowVisible(form.Window()));
  EXPECT_EQ(WindowText(form.Label1()), L"Verifying contents please wait...");
  EXPECT_EQ(WindowText(form.StatusLabel()), L"Status: 0 out of 0 files verifyed");
  EXPECT_TRUE(::GetWindowLongPtrW(form.ProgressBar1(), GWL_STYLE) & PBS_SMOOTH);
  // With FALSE the message answers the upper limit of the range: 100 as long as no SetProgress
  // call has been made.
  EXPECT_EQ(::SendMessageW(form.ProgressBar1(), PBM_GETRANGE, FALSE, 0), 100);

  LOGFONTW font{};
  ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(form.StatusLabel(), WM_GETFONT, 0, 0)), sizeof font,
               &font);
  EXPECT_STREQ(font.lfFaceName, L"MS Shell Dlg 2");
  const win32::WindowDc screen(nullptr);
  // A negative height asks for the height of the characters themselves. Eight points at 96 dots
  // per inch give 8 * 96 / 72 = 10.67, which MulDiv rounds to 11, so -11 is expected there.
  EXPECT_EQ(font.lfHeight, -::MulDiv(8, ::GetDeviceCaps(screen.Get(), LOGPIXELSY), 72));

  // Where each control sits in the client area, and its size; the labels
  // grow to fit their text, so their width is at least the designed one.
  struct Placement {
    const char* name;
    HWND control;
    LONG x, y, width, height;
    bool grows;
  };
  const Placement placements[] = {
      {"Label1", form.Label1(), 8, 8, 156, 13, true},
      {"StatusLabel", form.StatusLabel(), 8, 32, 150, 13, true},
      {"ProgressBar1", form.ProgressBar1(), 8, 48, 305, 16, false},
  };
  for (const Placement& p : placements) {
    SCOPED_TRACE(p.name);
    // The control's own corner, turned into the form's client coordinates, so the result does not
    // depend on where the form stands on the screen.
    POINT origin{0, 0};
    ::MapWindowPoints(p.control, form.Window(), &origin, 1);
    RECT size;
    ::GetClientRect(p.control, &size);
    EXPECT_EQ(origin.x, p.x);
    EXPECT_EQ(origin.y, p.y);
    EXPECT_EQ(size.bottom, p.height);
    if (p.grows) {
      EXPECT_GE(size.right, p.width);
    } else {
      EXPECT_EQ(size.right, p.width);
    }
  }
}

TEST(VerifyWindow, CountsUpWhileVerifyingAndStaysHalfASecond) {
  qvp::test::ScratchFile setup("window", ".exe");
  std::vector<qvp::test::SetupEntry> entries;
  for (int i = 0; i < 12; ++i) entries.push_back({"entry" + std::to_string(i), 1, qvp::Buffer(100 + i, 'a')});
  qvp::test::BuildSetup(setup.Path(), entries);
  qvp::archive::TPak pak(setup.Path());
  ::CreateDirectoryA(qvp::test::ScreenshotFolder().c_str(), nullptr);

  WatchedWindow view;
  const int failed = qvp::app::VerifyArchive(pak, view);
  // Read straight after the return, so the difference to lastRepaint is the time the last count
  // stayed up before VerifyArchive came back.
  const DWORD finished = ::GetTickCount();
  EXPECT_EQ(failed, -1);
  // One repaint for the starting 0 and one for each of the 12 entries. An ASSERT, because the loop
  // below reads indices 0 to 12 of both lists.
  ASSERT_EQ(view.statuses.size(), 13u);
  for (int i = 0; i <= 12; ++i) {
    EXPECT_EQ(view.statuses[i], L"Status: " + std::to_wstring(i) + L" out of 12 files verifyed");
    EXPECT_EQ(view.positions[i], i);
  }
  EXPECT_GE(finished - view.lastRepaint, 500u);
  EXPECT_TRUE(view.screenshotTaken) << qvp::test::ScreenshotFolder();
}

// Runs the real program and waits for a top-level window of its process with this caption.
HWND WaitForWindow(DWORD processId, const wchar_t* caption, DWORD timeoutMs) {
  // Unsigned subtraction keeps the elapsed time right even when the tick count wraps to 0 between
  // two readings.
  const DWORD start = ::GetTickCount();
  while (::GetTickCount() - start < timeoutMs) {
    // Other programs may have a window with the same caption, so each search goes on after the
    // last hit until one of the right process turns up.
    for (HWND hwnd = ::FindWindowExW(nullptr, nullptr, nullptr, caption); hwnd;
         hwnd = ::FindWindowExW(nullptr, hwnd, nullptr, caption)) {
      DWORD owner = 0;
      ::GetWindowThreadProcessId(hwnd, &owner);
      if (owner == processId) return hwnd;
    }
    ::Sleep(20);
  }
  return nullptr;
}

// The real program, started without waiting; ended by force if it is still running at the end.
struct Program {
  // A failed start leaves both handles empty and id at 0, so the tests assert on process before
  // they look for a window.
  explicit Program(const std::string& path) {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    // Quoted, so that a path with spaces stays one argument.
    std::string commandLine = "\"" + path + "\"";
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                          &pi))
      return;
    process.Reset(pi.hProcess);
    thread.Reset(pi.hThread);
    id = pi.dwProcessId;
  }
  ~Program() {
    // A wait of 0 ms only asks whether the process has ended. The handle is still open here, as
    // members are destroyed after the destructor's body.
    if (process && ::WaitForSingleObject(process.Get(), 0) != WAIT_OBJECT_0)
      ::TerminateProcess(process.Get(), 99);
  }
  DWORD ExitCode(DWORD timeoutMs) {
    // Stays 999 when the program is still running after the wait, so a check for 0 fails.
    DWORD code = 999;
    if (::WaitForSingleObject(process.Get(), timeoutMs) == WAIT_OBJECT_0)
      ::GetExitCodeProcess(process.Get(), &code);
    return code;
  }
  // An open process handle keeps the id from being given to a new process, so WaitForWindow cannot
  // match a stranger's window by a reused id.
  win32::KernelHandle process;
  win32::KernelHandle thread;
  DWORD id = 0;
};

TEST(SetupProgram, ShowsTheInvalidHeaderMessageBox) {
  qvp::test::ScratchFile bare("bare", ".exe");
  qvp::test::BuildSetup(bare.Path(), {});
  Program program(bare.Path());
  ASSERT_TRUE(program.process);
  HWND box = WaitForWindow(program.id, L"Error", 20000);
  ASSERT_TRUE(box) << "no message box";
  wchar_t text[512] = {};
  ::GetDlgItemTextW(box, 0xFFFF, text, 512);  // the message box's text control
  EXPECT_STREQ(text, L"Invalid Setup Header. No Contents or Corrupted Contents.");
  ::PostMessageW(box, WM_COMMAND, IDOK, 0);
  // OK was posted, not sent, so the test does not wait inside the box's own handling. The program
  // is expected to end with 0 even after this error.
  EXPECT_EQ(program.ExitCode(20000), 0u);
}

TEST(SetupProgram, ShowsTheVerificationWindow) {
  qvp::test::ScratchFile setup("shown", ".exe");
  std::vector<qvp::test::SetupEntry> entries = {
      {"SetupInfo", 0, qvp::test::SetupInfoBytes({})},
  };
  // Forty entries of 20,000 bytes, 800,000 in all, give the program work while WaitForWindow looks
  // for its window every 20 ms.
  for (int i = 0; i < 40; ++i) entries.push_back({"f" + std::to_string(i), 1, qvp::Buffer(20000, 'x')});
  qvp::test::BuildSetup(setup.Path(), entries);
  Program program(setup.Path());
  ASSERT_TRUE(program.process);
  HWND window = WaitForWindow(program.id, L"Verifying Contents", 20000);
  ASSERT_TRUE(window);
  // Read at once: the program runs on without waiting for the test, and its window can be measured
  // only while it exists.
  RECT client;
  ::GetClientRect(window, &client);
  EXPECT_EQ(client.right, 321);
  EXPECT_EQ(client.bottom, 70);
  // The setup has no script: start-up goes on past verification and says so.
  HWND box = WaitForWindow(program.id, L"Verification Error", 20000);
  ASSERT_TRUE(box);
  wchar_t text[512] = {};
  ::GetDlgItemTextW(box, 0xFFFF, text, 512);
  EXPECT_STREQ(text, L"Error: Compiled Lines Missing. Setup is corrupt");
  ::PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(program.ExitCode(20000), 0u);
}

}  // namespace
