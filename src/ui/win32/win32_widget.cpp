#include "ui/win32/win32_widget.h"

#include <cmath>

#include "base/errors.h"

namespace qvp::ui::win32 {

void SetWidgetOf(HWND window, Win32Widget* widget);

namespace {

std::wstring Wide(const WideString& text) { return std::wstring(text.begin(), text.end()); }

}  // namespace

Win32Widget::Win32Widget(PageArea& area, ControlKind kind) : area_(area), kind_(kind) {}

Win32Widget::~Win32Widget() {
  if (window_) SetWidgetOf(window_.Get(), nullptr);
}

void Win32Widget::Attach(HWND window) {
  window_.Reset(window);
  if (!window_) throw Error("Cannot create a control of the page");
  SetWidgetOf(window, this);
  SetFont(font_);
}

void Win32Widget::SetText(const WideString& text) {
  ::SetWindowTextW(Window(), Wide(text).c_str());
  FitText();
  if (textChanged_) textChanged_();
  // A transparent control leaves its old text behind unless what lies under
  // it (the page and the controls below) is painted again first.
  if (Flag(ControlFlag::Transparent)) {
    RECT rect;
    ::GetWindowRect(Window(), &rect);
    ::MapWindowPoints(HWND_DESKTOP, area_.Window(), reinterpret_cast<POINT*>(&rect), 2);
    ::RedrawWindow(area_.Window(), &rect, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  }
}

WideString Win32Widget::Text() const {
  const int length = ::GetWindowTextLengthW(Window());
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  text.resize(static_cast<std::size_t>(::GetWindowTextW(Window(), text.data(), length + 1)));
  return WideString(text.begin(), text.end());
}

void Win32Widget::SetBounds(const ControlBounds& bounds) {
  bounds_ = layout_ = bounds;
  ::MoveWindow(Window(), area_.Scale(bounds.Left), area_.Scale(bounds.Top), area_.Scale(bounds.Width),
               area_.Scale(bounds.Height), TRUE);
  FitText();
}

void Win32Widget::Rescale() {
  ::MoveWindow(Window(), area_.Scale(bounds_.Left), area_.Scale(bounds_.Top), area_.Scale(bounds_.Width),
               area_.Scale(bounds_.Height), TRUE);
  SetFont(font_);  // made for the DPI, and fitted again where the control fits its text
}

void Win32Widget::SetVisible(bool visible) { ::ShowWindow(Window(), visible ? SW_SHOWNA : SW_HIDE); }

bool Win32Widget::Visible() const { return (::GetWindowLongPtrW(Window(), GWL_STYLE) & WS_VISIBLE) != 0; }

void Win32Widget::SetEnabled(bool enabled) { ::EnableWindow(Window(), enabled); }

bool Win32Widget::Enabled() const { return ::IsWindowEnabled(Window()) != FALSE; }

void Win32Widget::SetFont(const FontSpec& font) {
  font_ = font;
  hfont_.Reset(::CreateFontW(-::MulDiv(font.Size, area_.Dpi(), 72), 0, 0, 0, font.Bold ? FW_BOLD : FW_NORMAL,
                             FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                             CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE, Wide(font.Face).c_str()));
  ::SendMessageW(Window(), WM_SETFONT, reinterpret_cast<WPARAM>(hfont_.Get()), TRUE);
  OnFontChanged();
  FitText();
  ::InvalidateRect(Window(), nullptr, TRUE);
}

void Win32Widget::SetColour(std::uint32_t colour) {
  colour_ = colour;
  brush_.Reset(::CreateSolidBrush(colour));
  ::InvalidateRect(Window(), nullptr, TRUE);
}

void Win32Widget::SetFlag(ControlFlag flag, bool on) {
  flags_[flag] = on;
  OnFlagChanged(flag, on);
}

bool Win32Widget::Flag(ControlFlag flag) const {
  const auto it = flags_.find(flag);
  return it != flags_.end() && it->second;
}

void Win32Widget::OnFlagChanged(ControlFlag flag, bool on) {
  if (flag == ControlFlag::Border) ChangeStyle(on ? WS_EX_CLIENTEDGE : 0, on ? 0 : WS_EX_CLIENTEDGE, true);
  if (flag == ControlFlag::AutoSize && on) FitText();
  // A control that no longer fits its text takes the size its layout gave it again.
  if (flag == ControlFlag::AutoSize && !on && bounds_ != layout_) {
    bounds_ = layout_;
    ::MoveWindow(Window(), area_.Scale(bounds_.Left), area_.Scale(bounds_.Top), area_.Scale(bounds_.Width),
                 area_.Scale(bounds_.Height), TRUE);
  }
  // Painted after the controls below it, so that they show through.
  if (flag == ControlFlag::Transparent)
    ChangeStyle(on ? WS_EX_TRANSPARENT : 0, on ? 0 : WS_EX_TRANSPARENT, true);
  ::InvalidateRect(Window(), nullptr, TRUE);
}

void Win32Widget::ChangeStyle(LONG_PTR add, LONG_PTR remove, bool extended) {
  const int which = extended ? GWL_EXSTYLE : GWL_STYLE;
  const LONG_PTR style = (::GetWindowLongPtrW(Window(), which) & ~remove) | add;
  ::SetWindowLongPtrW(Window(), which, style);
  ::SetWindowPos(Window(), nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void Win32Widget::SendToBack() {
  ::SetWindowPos(Window(), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

std::uint32_t Win32Widget::TextColour() const { return font_.OwnColour ? font_.Colour : 0x000000; }

HBRUSH Win32Widget::ControlColours(HDC dc) {
  ::SetTextColor(dc, TextColour());
  if (Flag(ControlFlag::Transparent)) {
    ::SetBkMode(dc, TRANSPARENT);
    return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
  }
  const std::uint32_t back = colour_.value_or(area_.Colour());
  ::SetBkColor(dc, back);
  return colour_ ? brush_.Get() : area_.Brush();
}

void Win32Widget::OnCommand(WORD) {}

LRESULT Win32Widget::OnNotify(NMHDR*) { return 0; }

void Win32Widget::FitText() {
  if (!Flag(ControlFlag::AutoSize) || !window_) return;
  if (kind_ == ControlKind::Edit) return FitEditHeight();
  if (kind_ != ControlKind::Label) return;
  const WideString text = Text();
  const platform::win32::WindowDc dc(Window());
  if (!dc) return;
  const platform::win32::Selection font(dc.Get(), hfont_.Get());
  // A wrapping label keeps the width its layout gave it, whatever fitting
  // one line did before the wrap was switched on.
  const bool wrap = Flag(ControlFlag::WordWrap);
  if (wrap && layout_.Width > 0) bounds_.Width = layout_.Width;
  RECT rect{0, 0, area_.Scale(bounds_.Width), 0};
  const std::wstring wide(text.begin(), text.end());

  ::DrawTextW(dc.Get(), wide.empty() ? L" " : wide.c_str(), -1, &rect,
              DT_CALCRECT | DT_NOPREFIX | (wrap ? DT_WORDBREAK : 0));
  // Back in layout units, rounded up so the text always fits.
  auto units = [&](long pixels) { return static_cast<int>((pixels * 96 + area_.Dpi() - 1) / area_.Dpi()); };
  if (!wrap) bounds_.Width = units(rect.right);
  bounds_.Height = units(rect.bottom);
  ::SetWindowPos(Window(), nullptr, 0, 0, area_.Scale(bounds_.Width), area_.Scale(bounds_.Height),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// A one-line edit as tall as its font's line plus its frame and margins
// (four pixels above and below at 96 DPI); the width stays the layout's.
void Win32Widget::FitEditHeight() {
  const platform::win32::WindowDc dc(Window());
  if (!dc) return;
  const platform::win32::Selection font(dc.Get(), hfont_.Get());
  TEXTMETRICW metrics{};
  if (!::GetTextMetricsW(dc.Get(), &metrics)) return;
  const int pixels = metrics.tmHeight + area_.Scale(8);
  bounds_.Height = static_cast<int>((pixels * 96 + area_.Dpi() - 1) / area_.Dpi());
  ::SetWindowPos(Window(), nullptr, 0, 0, area_.Scale(bounds_.Width), pixels,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT PaintedWidget::OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ERASEBKGND) return 1;  // Paint covers everything
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    const HDC dc = ::BeginPaint(window, &paint);
    Paint(dc);
    ::EndPaint(window, &paint);
    return 0;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace qvp::ui::win32
