// The question of a step that may be tried again, as the user meets it: a
// warning (not a stop sign), answered from the keyboard.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>

#include "app/setup_channel.h"
#include "platform/threads.h"

namespace qvp {
namespace {

struct Found {
  DWORD process;
  HWND box;
};

// Works as an EnumWindows callback: returning FALSE ends the enumeration at the first match. The
// process check keeps out other programs' dialogs, since #32770 is the class of every standard
// dialog box.
BOOL CALLBACK FindBox(HWND window, LPARAM data) {
  auto* found = reinterpret_cast<Found*>(data);
  DWORD process = 0;
  ::GetWindowThreadProcessId(window, &process);
  wchar_t name[16] = {};
  ::GetClassNameW(window, name, 16);
  if (process == found->process && std::wstring(name) == L"#32770" && ::IsWindowVisible(window)) {
    found->box = window;
    return FALSE;
  }
  return TRUE;
}

// A child that answers with no icon is passed over, so the first icon found wins and the caller's
// handle stays null if there is none.
BOOL CALLBACK FindIcon(HWND child, LPARAM icon) {
  if (const auto shown = reinterpret_cast<HICON>(::SendMessageW(child, STM_GETICON, 0, 0))) {
    *reinterpret_cast<HICON*>(icon) = shown;
    return FALSE;
  }
  return TRUE;
}

TEST(RetryQuestion, AWarningAnsweredWithTheKeys) {
  std::atomic<HICON> icon{nullptr};
  std::atomic<bool> pressed{false};
  platform::Thread user([&] {
    Found found{::GetCurrentProcessId(), nullptr};
    for (int i = 0; i < 200 && !found.box; ++i) {
      ::Sleep(50);
      ::EnumWindows(&FindBox, reinterpret_cast<LPARAM>(&found));
    }
    if (!found.box) return;
    HICON shown = nullptr;
    ::EnumChildWindows(found.box, &FindIcon, reinterpret_cast<LPARAM>(&shown));
    icon = shown;
    // Keys go to the window in front: sent once the box is there, not after a guessed time.
    ::SetForegroundWindow(found.box);
    for (int i = 0; i < 200 && ::GetForegroundWindow() != found.box; ++i) ::Sleep(50);
    INPUT keys[2] = {};  // Esc: Cancel
    keys[0].type = keys[1].type = INPUT_KEYBOARD;
    keys[0].ki.wVk = keys[1].ki.wVk = VK_ESCAPE;
    keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
    pressed = ::SendInput(2, keys, sizeof(INPUT)) == 2;
  });
  app::SetupChannel channel(false);
  const bool retry = channel.AskRetry("Unable to write file:\rC:\\Games\\x.dat", "Error");
  user.Join();
  ASSERT_TRUE(pressed) << "the question was never shown";
  EXPECT_FALSE(retry) << "Esc is Cancel";
  EXPECT_EQ(icon.load(), ::LoadIconW(nullptr, IDI_WARNING)) << "a warning, not the error icon";
  EXPECT_NE(icon.load(), ::LoadIconW(nullptr, IDI_ERROR));
}

}  // namespace
}  // namespace qvp
