#pragma once
// The wizard's page area and the Windows controls of its pages. Layout
// coordinates and font sizes are 96-DPI units; the page area scales them by
// the display's DPI.
#include <windows.h>

#include <memory>

#include "platform/win32/owners.h"
#include "ui/pages/widget.h"

namespace qvp::ui::win32 {

class Win32Widget;

// The panel every page's controls live on. It paints the page colour, gives
// the controls on it their colours and passes their notifications on.
class PageArea {
 public:
  // bounds in 96-DPI units, in the parent's client area.
  PageArea(HWND parent, const ControlBounds& bounds, std::uint32_t colour);
  PageArea(const PageArea&) = delete;
  PageArea& operator=(const PageArea&) = delete;

  HWND Window() const { return window_.Get(); }
  void SetColour(std::uint32_t colour);
  std::uint32_t Colour() const { return colour_; }
  HBRUSH Brush() const { return brush_.Get(); }
  int Dpi() const { return dpi_; }
  int Scale(int units) const { return ::MulDiv(units, dpi_, 96); }
  // The window moved to a display of another DPI: the area and every control
  // on it are placed and their fonts made again at the new scale.
  void ChangeDpi(int dpi);

  LRESULT OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

 private:
  int dpi_ = 96;
  ControlBounds bounds_;
  std::uint32_t colour_;
  platform::win32::GdiObject<HBRUSH> brush_;
  platform::win32::WindowHandle window_;
};

// The control a window of the page area belongs to, or nullptr.
Win32Widget* WidgetOf(HWND window);

// Creates real controls on the page area.
std::unique_ptr<WidgetFactory> CreateWidgetFactory(PageArea& area);

}  // namespace qvp::ui::win32
