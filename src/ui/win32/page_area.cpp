/*
 * Hosts the controls of a wizard page on one child window: it fills the background, scales the
 * layout to the display's DPI and hands what the controls report to the objects behind them. A
 * window property ties a control's HWND to its Win32Widget; SetWidgetOf stores it and WidgetOf
 * reads it back. OnMessage follows that link for colour, command and notify messages, and
 * ChangeDpi follows it to find the widgets to rescale.
 */
#include <vector>

#include "ui/win32/common_controls.h"
#include "ui/win32/page_widgets.h"
#include "ui/win32/win32_widget.h"
#include "ui/win32/window_procedure.h"

namespace qvp::ui::win32 {
namespace {

constexpr wchar_t kPageAreaClass[] = L"QvpPageArea";
constexpr wchar_t kWidgetProperty[] = L"QvpWidget";

// The window's own DPI where the system tells it (per-monitor awareness),
// otherwise the system's.
int DpiOf(HWND window) {
  using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
  // Looked up at run time because older Windows versions lack this export, and a direct import
  // would stop the program from loading there.
  static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFunction>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (getDpiForWindow && window)
    if (const UINT dpi = getDpiForWindow(window)) return static_cast<int>(dpi);
  const platform::win32::WindowDc screen(nullptr);
  return screen ? ::GetDeviceCaps(screen.Get(), LOGPIXELSX) : 96;
}

BOOL CALLBACK CollectWidget(HWND child, LPARAM found);

}  // namespace

Win32Widget* WidgetOf(HWND window) {
  return window ? static_cast<Win32Widget*>(::GetPropW(window, kWidgetProperty)) : nullptr;
}

// The property holds a bare pointer and owns nothing, so it has to be removed before the widget
// dies; otherwise WidgetOf would return a dangling pointer.
void SetWidgetOf(HWND window, Win32Widget* widget) {
  if (widget)
    ::SetPropW(window, kWidgetProperty, widget);
  else
    ::RemovePropW(window, kWidgetProperty);
}

PageArea::PageArea(HWND parent, const ControlBounds& bounds, std::uint32_t colour)
    : bounds_(bounds), colour_(colour), brush_(::CreateSolidBrush(colour)) {
  LoadCommonControls();  // the pages' tree views and progress bars
  RegisterObjectClass<PageArea>(kPageAreaClass);
  // Scale reads dpi_, so it is set before the window's bounds are computed.
  dpi_ = DpiOf(parent);
  window_.Reset(::CreateWindowExW(WS_EX_CONTROLPARENT, kPageAreaClass, L"",
                                  WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS,
                                  Scale(bounds.Left), Scale(bounds.Top), Scale(bounds.Width),
                                  Scale(bounds.Height), parent, nullptr, ::GetModuleHandleW(nullptr), this));
}

namespace {

BOOL CALLBACK CollectWidget(HWND child, LPARAM found) {
  if (Win32Widget* widget = WidgetOf(child))
    reinterpret_cast<std::vector<Win32Widget*>*>(found)->push_back(widget);
  return TRUE;
}

}  // namespace

void PageArea::ChangeDpi(int dpi) {
  if (dpi <= 0 || dpi == dpi_) return;
  // Set before the move, since Scale uses it: 10 units at 144 DPI give 15 pixels.
  dpi_ = dpi;
  ::MoveWindow(Window(), Scale(bounds_.Left), Scale(bounds_.Top), Scale(bounds_.Width), Scale(bounds_.Height),
               TRUE);
  // Gathered first and rescaled afterwards, so that no window is changed while the enumeration is
  // still walking them.
  std::vector<Win32Widget*> widgets;
  ::EnumChildWindows(Window(), &CollectWidget, reinterpret_cast<LPARAM>(&widgets));
  for (Win32Widget* widget : widgets) widget->Rescale();
  ::InvalidateRect(Window(), nullptr, TRUE);
}

void PageArea::SetColour(std::uint32_t colour) {
  colour_ = colour;
  brush_.Reset(::CreateSolidBrush(colour));
  ::InvalidateRect(Window(), nullptr, TRUE);
}

LRESULT PageArea::OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND: {
      RECT client;
      ::GetClientRect(window, &client);
      ::FillRect(reinterpret_cast<HDC>(wParam), &client, brush_.Get());
      return 1;
    }
    // A disabled or read-only edit asks through WM_CTLCOLORSTATIC too. The brush returned here
    // paints the control's background.
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
      if (Win32Widget* widget = WidgetOf(reinterpret_cast<HWND>(lParam)))
        return reinterpret_cast<LRESULT>(widget->ControlColours(reinterpret_cast<HDC>(wParam)));
      break;
    case WM_COMMAND:
      // Menus and accelerators send a null lParam, for which WidgetOf yields nullptr.
      if (Win32Widget* widget = WidgetOf(reinterpret_cast<HWND>(lParam))) widget->OnCommand(HIWORD(wParam));
      return 0;
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      if (Win32Widget* widget = WidgetOf(header->hwndFrom)) return widget->OnNotify(header);
      break;
    }
    default:
      break;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace qvp::ui::win32
