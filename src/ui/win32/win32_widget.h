#pragma once
// What every Windows control of a page shares: its window, its 96-DPI bounds,
// its font and colours. Each kind overrides what it does differently.
#include <windows.h>

#include <map>

#include "platform/win32/owners.h"
#include "ui/pages/widget.h"
#include "ui/win32/page_widgets.h"

namespace qvp::ui::win32 {

class Win32Widget : public Widget {
 public:
  Win32Widget(PageArea& area, ControlKind kind);
  ~Win32Widget() override;

  ControlKind Kind() const override { return kind_; }
  void SetText(const WideString& text) override;
  WideString Text() const override;
  void SetBounds(const ControlBounds& bounds) override;
  ControlBounds Bounds() const override { return bounds_; }
  void SetVisible(bool visible) override;
  bool Visible() const override;
  void SetEnabled(bool enabled) override;
  bool Enabled() const override;
  void SetFont(const FontSpec& font) override;
  FontSpec Font() const override { return font_; }
  void SetColour(std::uint32_t colour) override;
  void SetFlag(ControlFlag flag, bool on) override;
  bool Flag(ControlFlag flag) const override;
  bool LoadPicture(const Buffer&, const AnsiString&) override { return false; }
  void TilePicture() override {}
  void LoadRichText(const Buffer&) override {}
  void SendToBack() override;
  void SetTreeColours(const TreeColours&) override {}
  bool SelectFolder(const AnsiString&) override { return false; }
  AnsiString SelectedFolder() const override { return {}; }
  void SetChangeHandler(std::function<void()> handler) override { changed_ = std::move(handler); }

  HWND Window() const { return window_.Get(); }
  // Told after each new text (the wizard's row lays itself out again).
  void SetTextChangedHandler(std::function<void()> handler) { textChanged_ = std::move(handler); }
  // The brush and text colours of WM_CTLCOLOR*: the page area asks.
  virtual HBRUSH ControlColours(HDC dc);
  // Placed again and its font made again at the page area's new DPI.
  void Rescale();
  // WM_COMMAND and WM_NOTIFY from the control, passed on by the page area.
  virtual void OnCommand(WORD code);
  virtual LRESULT OnNotify(NMHDR* header);

 protected:
  // Made by the kind's constructor, which then calls Attach.
  void Attach(HWND window);
  virtual void OnFlagChanged(ControlFlag flag, bool on);
  virtual void OnFontChanged() {}
  void ChangeStyle(LONG_PTR add, LONG_PTR remove, bool extended);
  // When AutoSize is on: a label takes its text's size, an edit its font's height.
  void FitText();
  void FitEditHeight();
  std::uint32_t TextColour() const;

  PageArea& area_;
  ControlKind kind_;
  platform::win32::WindowHandle window_;
  ControlBounds bounds_;
  ControlBounds layout_;  // as the layout set them, before any fitting
  FontSpec font_;
  platform::win32::GdiObject<HFONT> hfont_;
  std::optional<std::uint32_t> colour_;
  platform::win32::GdiObject<HBRUSH> brush_;
  std::map<ControlFlag, bool> flags_;
  std::function<void()> changed_;
  std::function<void()> textChanged_;
};

// A control of a window class of our own that paints itself whole.
class PaintedWidget : public Win32Widget {
 public:
  using Win32Widget::Win32Widget;
  LRESULT OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

 protected:
  virtual void Paint(HDC dc) = 0;
};

}  // namespace qvp::ui::win32
