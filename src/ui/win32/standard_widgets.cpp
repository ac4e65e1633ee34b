// The page controls Windows has classes for: labels, edits, buttons, radio
// buttons, panels, bevels, memos and rich text boxes.
#include <windows.h>

#include <richedit.h>

#include <cstring>

#include "platform/win32/system_modules.h"
#include "ui/pages/text_fit.h"
#include "ui/win32/win32_widget.h"

namespace qvp::ui::win32 {

// Declared by hand rather than through a header, so a signature that no longer matches its
// definition shows up as a link error.
std::unique_ptr<Widget> CreateGaugeWidget(PageArea& area, const AnsiString& name);
std::unique_ptr<Widget> CreatePictureWidget(PageArea& area, const AnsiString& name);
std::unique_ptr<Widget> CreateFolderTreeWidget(PageArea& area, const AnsiString& name);

namespace {

// Creates a visible child of the page area at zero size; it shows nothing until it is given
// bounds. The area is the parent because its OnMessage receives the control's notifications.
HWND MakeControl(PageArea& area, const wchar_t* type, DWORD style, DWORD extended = 0) {
  // Overlapping controls keep their stacking order when painted: a lower one never paints over a higher one.
  return ::CreateWindowExW(extended, type, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | style, 0, 0, 0, 0,
                           area.Window(), nullptr, ::GetModuleHandleW(nullptr), nullptr);
}

std::wstring Wide(const WideString& text) { return std::wstring(text.begin(), text.end()); }

// Edit controls break lines at CR LF only.
WideString WithLineFeeds(const WideString& text) {
  WideString out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    // A CR without an LF after it gets one: "a\rb" becomes "a\r\nb", while "a\r\nb" stays as it is
    // and a lone LF is left alone. The size test comes first so that a CR at the very end does not
    // read past the text.
    if (text[i] == u'\r' && (i + 1 == text.size() || text[i + 1] != u'\n')) out += u'\n';
  }
  return out;
}

class LabelWidget : public Win32Widget {
 public:
  explicit LabelWidget(PageArea& area) : Win32Widget(area, ControlKind::Label) {
    flags_[ControlFlag::AutoSize] = true;  // labels fit their text unless told otherwise
    Attach(MakeControl(area, L"STATIC", SS_LEFTNOWORDWRAP | SS_NOPREFIX));
  }
  void SetText(const WideString& text) override {
    text_ = text;
    Win32Widget::SetText(Shown());
  }
  // The text as given, also when the line shows less of it.
  WideString Text() const override { return text_; }
  void SetBounds(const ControlBounds& bounds) override {
    Win32Widget::SetBounds(bounds);
    if (!Flag(ControlFlag::AutoSize)) ::SetWindowTextW(Window(), Wide(Shown()).c_str());
  }

 protected:
  void OnFlagChanged(ControlFlag flag, bool on) override {
    if (flag == ControlFlag::WordWrap)
      ChangeStyle(on ? SS_LEFT : SS_LEFTNOWORDWRAP, on ? SS_LEFTNOWORDWRAP : SS_LEFT, false);
    Win32Widget::OnFlagChanged(flag, on);
    if (flag == ControlFlag::AutoSize || flag == ControlFlag::WordWrap) Win32Widget::SetText(Shown());
  }
  void OnFontChanged() override {
    if (window_) ::SetWindowTextW(Window(), Wide(Shown()).c_str());
  }

 private:
  // One line of fixed width never runs past its end: a long path loses its middle.
  WideString Shown() const {
    if (Flag(ControlFlag::AutoSize) || Flag(ControlFlag::WordWrap) || text_.empty()) return text_;
    const platform::win32::WindowDc dc(Window());
    if (!dc) return text_;
    const platform::win32::Selection font(dc.Get(), hfont_.Get());
    RECT client;
    ::GetClientRect(Window(), &client);
    return ShortenInMiddle(text_, [&](const WideString& candidate) {
      SIZE size{};
      return ::GetTextExtentPoint32W(dc.Get(), reinterpret_cast<const wchar_t*>(candidate.c_str()),
                                     static_cast<int>(candidate.size()), &size) &&
             size.cx <= client.right;
    });
  }

  WideString text_;
};

// Serves both the one-line edit and the memo; kind_ tells them apart after construction.
class EditWidget : public Win32Widget {
 public:
  EditWidget(PageArea& area, bool multiline)
      : Win32Widget(area, multiline ? ControlKind::Memo : ControlKind::Edit) {
    // Written straight into flags_ because the window is created with its border below; the flag
    // only records that state.
    flags_[ControlFlag::Border] = true;
    // ES_WANTRETURN makes Enter start a new line in a memo inside a dialog rather than press the
    // default button.
    const DWORD style =
        WS_TABSTOP | (multiline ? ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN : ES_AUTOHSCROLL);
    Attach(MakeControl(area, L"EDIT", style, WS_EX_CLIENTEDGE));
  }
  void SetText(const WideString& text) override {
    Win32Widget::SetText(kind_ == ControlKind::Memo ? WithLineFeeds(text) : text);
  }
  void OnCommand(WORD code) override {
    // Windows also sends EN_CHANGE when a program sets a one-line edit's text with WM_SETTEXT, but
    // not for a multiline one. A handler in changed_ therefore can't assume that the user typed.
    if (code == EN_CHANGE && changed_) changed_();
  }
};

class ButtonWidget : public Win32Widget {
 public:
  ButtonWidget(PageArea& area, ControlKind kind) : Win32Widget(area, kind) {
    const DWORD style = kind == ControlKind::Radio      ? BS_AUTORADIOBUTTON
                        : kind == ControlKind::CheckBox ? BS_AUTOCHECKBOX
                                                        : BS_PUSHBUTTON;
    Attach(MakeControl(area, L"BUTTON", WS_TABSTOP | style));
  }
  void OnCommand(WORD code) override {
    if (code == BN_CLICKED && changed_) changed_();
  }
  bool Flag(ControlFlag flag) const override {
    if (flag == ControlFlag::Checked) return ::SendMessageW(Window(), BM_GETCHECK, 0, 0) == BST_CHECKED;
    return Win32Widget::Flag(flag);
  }

 protected:
  void OnFlagChanged(ControlFlag flag, bool on) override {
    // BM_SETCHECK sends no BN_CLICKED, so setting the state from code does not run changed_. Nor
    // does it clear the other radio buttons of the group.
    if (flag == ControlFlag::Checked)
      ::SendMessageW(Window(), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
  }
};

class PanelWidget : public Win32Widget {
 public:
  explicit PanelWidget(PageArea& area) : Win32Widget(area, ControlKind::Panel) {
    // SS_CENTERIMAGE centres the caption vertically and keeps it on a single line.
    Attach(MakeControl(area, L"STATIC", SS_CENTER | SS_CENTERIMAGE | SS_NOPREFIX, WS_EX_STATICEDGE));
    SetColour(::GetSysColor(COLOR_BTNFACE));  // a panel has its own face
  }
};

class BevelWidget : public Win32Widget {
 public:
  explicit BevelWidget(PageArea& area) : Win32Widget(area, ControlKind::Bevel) {
    Attach(MakeControl(area, L"STATIC", SS_ETCHEDFRAME));
  }
};

class RichEditWidget : public Win32Widget {
 public:
  explicit RichEditWidget(PageArea& area) : Win32Widget(area, ControlKind::RichEdit) {
    static const platform::win32::Module library(platform::win32::LoadSystemModule(L"Msftedit.dll"));
    flags_[ControlFlag::Border] = true;
    Attach(MakeControl(
        area, MSFTEDIT_CLASS,
        WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_WANTRETURN,
        WS_EX_CLIENTEDGE));
  }
  void SetText(const WideString& text) override { Win32Widget::SetText(WithLineFeeds(text)); }
  void SetColour(std::uint32_t colour) override {
    colour_ = colour;
    ::SendMessageW(Window(), EM_SETBKGNDCOLOR, 0, colour);
  }
  void LoadRichText(const Buffer& bytes) override {
    static const char kRtf[] = "{\\rtf";
    const bool rich = bytes.size() >= 5 && std::memcmp(bytes.data(), kRtf, 5) == 0;
    Reading reading{bytes, 0};
    EDITSTREAM stream{};
    stream.dwCookie = reinterpret_cast<DWORD_PTR>(&reading);
    stream.pfnCallback = &RichEditWidget::Read;
    ::SendMessageW(Window(), EM_STREAMIN, rich ? SF_RTF : SF_TEXT, reinterpret_cast<LPARAM>(&stream));
    OnFontChanged();
  }

 protected:
  // The font's colour reaches rich text through its character format.
  void OnFontChanged() override {
    if (!font_.OwnColour) return;
    CHARFORMAT2W format{};
    format.cbSize = sizeof format;
    // Only the colour is marked as valid, so bold, size and typeface in the loaded text survive.
    format.dwMask = CFM_COLOR;
    format.crTextColor = font_.Colour;
    ::SendMessageW(Window(), EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&format));
  }

 private:
  struct Reading {
    const Buffer& bytes;
    std::size_t at;
  };
  // Called repeatedly by the control until it reports zero bytes. With 10000 bytes and requests of
  // 4096 it hands over 4096, 4096, 1808 and then 0. Since at never passes the size, the
  // subtraction can't wrap.
  static DWORD CALLBACK Read(DWORD_PTR cookie, LPBYTE into, LONG size, LONG* done) {
    auto* reading = reinterpret_cast<Reading*>(cookie);
    const std::size_t n =
        std::min<std::size_t>(static_cast<std::size_t>(size), reading->bytes.size() - reading->at);
    std::memcpy(into, reading->bytes.data() + reading->at, n);
    reading->at += n;
    *done = static_cast<LONG>(n);
    return 0;
  }
};

class Factory : public WidgetFactory {
 public:
  explicit Factory(PageArea& area) : area_(area) {}
  std::unique_ptr<Widget> Create(ControlKind kind, const AnsiString& name) override {
    switch (kind) {
      case ControlKind::Label:
        return std::make_unique<LabelWidget>(area_);
      case ControlKind::Edit:
        return std::make_unique<EditWidget>(area_, false);
      case ControlKind::Memo:
        return std::make_unique<EditWidget>(area_, true);
      case ControlKind::Button:
      case ControlKind::Radio:
      case ControlKind::CheckBox:
        return std::make_unique<ButtonWidget>(area_, kind);
      case ControlKind::Panel:
        return std::make_unique<PanelWidget>(area_);
      case ControlKind::Bevel:
        return std::make_unique<BevelWidget>(area_);
      case ControlKind::RichEdit:
        return std::make_unique<RichEditWidget>(area_);
      case ControlKind::Gauge:
        return CreateGaugeWidget(area_, name);
      case ControlKind::Image:
        return CreatePictureWidget(area_, name);
      case ControlKind::ShellTree:
        return CreateFolderTreeWidget(area_, name);
    }
    return nullptr;
  }

 private:
  // A reference, not an owner: the area has to outlive the factory, and it is passed on to each
  // widget created.
  PageArea& area_;
};

}  // namespace

std::unique_ptr<WidgetFactory> CreateWidgetFactory(PageArea& area) { return std::make_unique<Factory>(area); }

}  // namespace qvp::ui::win32
