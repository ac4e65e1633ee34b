// The window procedure of our window classes: every message from creation on
// reaches the window's object, and an exception from a handler stops there.
#include <windows.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/win32/owners.h"
#include "ui/win32/window_procedure.h"

namespace {

constexpr wchar_t kClassName[] = L"QvpProcedureTest";
constexpr UINT kAnswer = WM_APP + 1;

struct Recorder {
  LRESULT OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) sawCreation = true;
    if (message == WM_NCDESTROY) sawDestruction = true;
    if (message == kAnswer) return 42;
    if (message == WM_SETTEXT) throw std::runtime_error("the handler failed");
    return ::DefWindowProcW(window, message, wParam, lParam);
  }
  bool sawCreation = false;
  bool sawDestruction = false;
};

HWND CreateRecorderWindow(Recorder* recorder) {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  if (!::GetClassInfoExW(instance, kClassName, &wc)) {
    wc.lpfnWndProc = qvp::ui::win32::ObjectWindowProc<Recorder>;
    wc.hInstance = instance;
    wc.lpszClassName = kClassName;
    ::RegisterClassExW(&wc);
  }
  return ::CreateWindowExW(0, kClassName, L"before", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, instance,
                           recorder);
}

TEST(ObjectWindowProc, ReachesTheObjectAndStopsItsExceptions) {
  Recorder recorder;
  qvp::platform::win32::WindowHandle window(CreateRecorderWindow(&recorder));
  ASSERT_TRUE(window);
  EXPECT_TRUE(recorder.sawCreation);
  EXPECT_EQ(::SendMessageW(window.Get(), kAnswer, 0, 0), 42);

  // The handler throws on WM_SETTEXT: the default handling sets the caption instead.
  EXPECT_TRUE(::SetWindowTextW(window.Get(), L"after"));
  wchar_t text[32] = {};
  ::GetWindowTextW(window.Get(), text, 32);
  EXPECT_EQ(std::wstring(text), L"after");

  window.Reset();
  EXPECT_TRUE(recorder.sawDestruction);
}

}  // namespace
