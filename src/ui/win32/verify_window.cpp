/*
 * Shows the progress of a verification in a small captioned window centred on the work area. The
 * constructor builds everything in order: window class, window, font, then the child controls,
 * which need both the window and the font. Afterwards the caller drives it through SetStatus,
 * SetProgress and Repaint. If the window could not be created the object still exists, and these
 * calls do nothing.
 */
#include "ui/win32/verify_window.h"

#include <commctrl.h>

#include <algorithm>

#include "platform/system.h"
#include "platform/win32/owners.h"
#include "ui/win32/common_controls.h"
#include "ui/win32/window_procedure.h"

namespace qvp::ui::win32 {
namespace {

constexpr wchar_t kClassName[] = L"QvpVerifyWindow";
constexpr int kClientWidth = 321;
constexpr int kClientHeight = 70;
constexpr int kStatusLabelWidth = 150;
constexpr int kLabel1Width = 156;
constexpr wchar_t kLabel1Text[] = L"Verifying contents please wait...";

void RegisterWindowClass(HINSTANCE instance) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  // The class stays registered after a window closes, so a later window finds it here and skips
  // the registration. cbSize must be filled in before this call.
  if (::GetClassInfoExW(instance, kClassName, &wc)) return;
  wc.lpfnWndProc = ObjectWindowProc<TFrmVerify>;
  wc.hInstance = instance;
  wc.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  // Windows takes a system colour as a class brush only as its index plus one, which keeps index 0
  // distinct from no brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.hIcon = ::LoadIconW(instance, L"MAINICON");
  wc.lpszClassName = kClassName;
  ::RegisterClassExW(&wc);
}

std::wstring Wide(const AnsiString& text) {
  // Both strings use 16-bit units on Windows, so copying unit by unit keeps surrogate pairs
  // intact.
  const WideString w = platform::AnsiToWide(text);
  return std::wstring(w.begin(), w.end());
}

int ScreenPixelsPerInch() {
  const platform::win32::WindowDc screen(nullptr);
  return ::GetDeviceCaps(screen.Get(), LOGPIXELSY);
}

// The width of the text in the font, as the control would draw it.
int TextWidth(HWND control, HFONT font, const std::wstring& text) {
  const platform::win32::WindowDc dc(control);
  // Without the selection the text would be measured in the device context's default font, and the
  // label would get the wrong width.
  const platform::win32::Selection selected(dc.Get(), font);
  SIZE extent{};
  ::GetTextExtentPoint32W(dc.Get(), text.c_str(), static_cast<int>(text.size()), &extent);
  return static_cast<int>(extent.cx);
}

}  // namespace

TFrmVerify::TFrmVerify() {
  LoadCommonControls();
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  RegisterWindowClass(instance);

  // A tool window without border icons: a caption and nothing to click.
  const DWORD style = WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN;
  const DWORD exStyle = WS_EX_TOOLWINDOW | WS_EX_DLGMODALFRAME;
  // Grows from the wanted client area to the outer window. Its left and top become negative, so
  // the size is taken as a difference.
  RECT frame{0, 0, kClientWidth, kClientHeight};
  ::AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  // The work area leaves out the taskbar and need not start at 0, so its origin is added. With a
  // work area from 0 to 1920 and a window 327 wide, x is 796.
  RECT work{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int x = work.left + (work.right - work.left - width) / 2;
  const int y = work.top + (work.bottom - work.top - height) / 2;
  window_.Reset(::CreateWindowExW(exStyle, kClassName, L"Verifying Contents", style, x, y, width, height,
                                  nullptr, nullptr, instance, this));
  // The members stay null after a failure; Visible() then returns false, and the public updates
  // test window_ before they touch a control.
  if (!window_) return;

  // A negative height asks for character height without internal leading. 8 points at 96 DPI is 8
  // * 96 / 72, rounded to 11 pixels.
  font_.Reset(::CreateFontW(-::MulDiv(8, ScreenPixelsPerInch(), 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                            DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                            DEFAULT_PITCH | FF_DONTCARE, L"MS Shell Dlg 2"));

  // The handles returned are not owned: Windows destroys the children together with their parent.
  // The font goes to each control by handle, so font_ must be ready before the first call.
  auto child = [&](const wchar_t* cls, const wchar_t* text, DWORD childStyle, int cx, int cy, int w, int h) {
    HWND hwnd = ::CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | childStyle, cx, cy, w, h,
                                  window_.Get(), nullptr, instance, nullptr);
    ::SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font_.Get()), FALSE);
    return hwnd;
  };
  label1_ = child(L"STATIC", kLabel1Text, SS_LEFT | SS_NOPREFIX, 8, 8, kLabel1Width, 13);
  FitLabel(label1_, kLabel1Text, kLabel1Width);
  statusLabel_ = child(L"STATIC", L"", SS_LEFT | SS_NOPREFIX, 8, 32, kStatusLabelWidth, 13);
  // Relies on statusLabel_ having been assigned just above, because SetStatus measures and resizes
  // that label.
  SetStatus("Status: 0 out of 0 files verifyed");
  progressBar1_ = child(PROGRESS_CLASSW, L"", PBS_SMOOTH, 8, 48, 305, 16);
  ::SendMessageW(progressBar1_, PBM_SETRANGE32, 0, 100);

  ::ShowWindow(window_.Get(), SW_SHOWNORMAL);
  ::UpdateWindow(window_.Get());
}

TFrmVerify::~TFrmVerify() {
  // The window goes while the object is whole: its last messages still reach OnMessage.
  window_.Reset();
}

LRESULT TFrmVerify::OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ::DefWindowProcW(window, message, wParam, lParam);
}

void TFrmVerify::SetStatus(const AnsiString& text) {
  if (!window_) return;
  const std::wstring wide = Wide(text);
  // Resized before the text is set, so the new text is drawn at its full width straight away.
  FitLabel(statusLabel_, wide, kStatusLabelWidth);
  ::SetWindowTextW(statusLabel_, wide.c_str());
}

void TFrmVerify::FitLabel(HWND label, const std::wstring& text, int minimumWidth) {
  // Labels grow with their text, as far as the window allows, rather than clipping it.
  const int width = std::clamp(TextWidth(label, font_.Get(), text) + 2, minimumWidth, kClientWidth - 16);
  ::SetWindowPos(label, nullptr, 0, 0, width, 13, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The range goes first because the bar limits a position to the range in force: 250 of 400 sent
// against the initial range of 100 would stop at 100.
void TFrmVerify::SetProgress(int position, int maximum) {
  if (!window_) return;
  ::SendMessageW(progressBar1_, PBM_SETRANGE32, 0, maximum);
  ::SendMessageW(progressBar1_, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

// RDW_UPDATENOW paints before the call returns, so the window and its controls stay current even
// while the caller is busy and not running a message loop.
void TFrmVerify::Repaint() {
  if (window_)
    ::RedrawWindow(window_.Get(), nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

}  // namespace qvp::ui::win32

namespace qvp::ui {

// Returns an object even when no window could be created; Visible() tells the two cases apart.
std::unique_ptr<VerifyView> CreateVerifyWindow() { return std::make_unique<win32::TFrmVerify>(); }

}  // namespace qvp::ui
