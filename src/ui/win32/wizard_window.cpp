// The wizard's window: the page area on top, a bevel line, and the row of
// the language button, Back, Next and Cancel, each as wide as its caption
// needs; centred, fixed in size, scaled with the display's DPI. Enter
// presses the page's default button (Next, or Finish where Next has gone),
// Esc Cancel, Tab moves between the controls.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "base/errors.h"
#include "platform/dialogs.h"
#include "platform/system.h"
#include "ui/pages/task_queue.h"
#include "ui/pages/wizard_frame.h"
#include "ui/win32/common_controls.h"
#include "ui/win32/page_widgets.h"
#include "ui/win32/win32_widget.h"
#include "ui/win32/window_procedure.h"

namespace qvp::ui::win32 {
namespace {

using platform::win32::GdiObject;
using platform::win32::WindowHandle;

constexpr wchar_t kWizardClass[] = L"QvpWizard";
constexpr UINT kRunPosted = WM_APP + 1;
// The language menu's items: command kFirstLanguageCommand + the language's index.
constexpr UINT kFirstLanguageCommand = 1000;
constexpr int kClientWidth = 578, kClientHeight = 413, kPageHeight = 375;

std::wstring Wide(const WideString& text) { return std::wstring(text.begin(), text.end()); }

// The row's design, in 96-DPI units: the narrowest each button may be, the
// room its caption needs on either side, and where the row ends.
constexpr int kLanguageLeft = 8, kRowTop = 9, kButtonHeight = 25, kRowRight = 571;
constexpr int kLanguageWidth = 89, kBackWidth = 73, kNextWidth = 73, kCancelWidth = 75;
constexpr int kCaptionMargin = 10, kGlyphRoom = 15, kNextToCancel = 7;

class WizardWindow : public WizardFrame {
 public:
  WizardWindow() {
    LoadCommonControls();  // its buttons are drawn by version 6, with their image lists
    RegisterObjectClass<WizardWindow>(kWizardClass, ::LoadIconW(::GetModuleHandleW(nullptr), L"MAINICON"),
                                      ::GetSysColorBrush(COLOR_BTNFACE));
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    window_.Reset(::CreateWindowExW(WS_EX_CONTROLPARENT, kWizardClass, L"", style, 0, 0, 100, 100, nullptr,
                                    nullptr, ::GetModuleHandleW(nullptr), this));
    if (!window_) throw Error("Cannot create the wizard window");
    pages_ =
        std::make_unique<PageArea>(window_.Get(), ControlBounds{0, 0, kClientWidth, kPageHeight}, 0xFFFFFF);
    row_ = std::make_unique<PageArea>(
        window_.Get(), ControlBounds{0, kPageHeight, kClientWidth, kClientHeight - kPageHeight},
        ::GetSysColor(COLOR_BTNFACE));
    pageFactory_ = CreateWidgetFactory(*pages_);
    rowFactory_ = CreateWidgetFactory(*row_);
    bevel_ = rowFactory_->Create(ControlKind::Bevel, "Bevel2");
    bevel_->SetBounds({0, 0, kClientWidth, 2});
    language_ = Button(u"English");
    back_ = Button(u"< Back");
    next_ = Button(u"Next >");
    cancel_ = Button(u"Cancel");
    LayOutRow();
    language_->SetChangeHandler([this] { ShowLanguageMenu(); });
    back_->SetChangeHandler([this] { Fire(events_.Back); });
    next_->SetChangeHandler([this] { Fire(events_.Next); });
    cancel_->SetChangeHandler([this] { Fire(events_.Cancel); });
    AddTriangleGlyph();

    // The client area the design asks for, at this display's DPI, centred on the screen.
    RECT frame{0, 0, pages_->Scale(kClientWidth), pages_->Scale(kClientHeight)};
    ::AdjustWindowRectEx(&frame, style, FALSE, WS_EX_CONTROLPARENT);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    ::SetWindowPos(window_.Get(), nullptr, (::GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                   (::GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ~WizardWindow() override {
    // Controls before their windows' parents.
    language_.reset();
    back_.reset();
    next_.reset();
    cancel_.reset();
    bevel_.reset();
    window_.Reset();
  }

  WidgetFactory& PageFactory() override { return *pageFactory_; }
  Widget& BackButton() override { return *back_; }
  Widget& NextButton() override { return *next_; }
  Widget& CancelButton() override { return *cancel_; }
  Widget& LanguageButton() override { return *language_; }
  void SetEvents(WizardEvents events) override { events_ = std::move(events); }
  void SetCaption(const WideString& caption) override {
    ::SetWindowTextW(window_.Get(), Wide(caption).c_str());
  }
  void SetPageColour(std::uint32_t colour) override { pages_->SetColour(colour); }

  void SetLanguageMenu(const std::vector<WideString>& names, int checked) override {
    menuItems_ = names;
    checked_ = checked;
  }

  bool AskYesNo(const WideString& text, const WideString& caption) override {
    return platform::ShowMessageBox(platform::WideToAnsi(text), platform::WideToAnsi(caption),
                                    platform::MessageButtons::YesNo,
                                    platform::MessageIcon::Question) == platform::MessageResult::Yes;
  }

  void Post(std::function<void()> task) override {
    // One wake-up for a run of tasks: each message is a round trip to the system.
    if (posted_.Push(std::move(task))) ::PostMessageW(window_.Get(), kRunPosted, 0, 0);
  }

  void PumpMessages() override {
    MSG message;
    while (!closed_ && ::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) Dispatch(message);
    if (!closed_) posted_.RunAll();  // also what a lost wake-up would leave waiting
  }

  void WaitForMessages(std::uint32_t ms) override {
    // A closed window's messages are left in its queue: waiting for them would return at once, every time.
    if (closed_)
      ::Sleep(ms);
    else
      ::MsgWaitForMultipleObjectsEx(0, nullptr, ms, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }

  void Run() override {
    ::ShowWindow(window_.Get(), SW_SHOW);
    ::SetForegroundWindow(window_.Get());
    if (next_->Visible() && next_->Enabled()) ::SetFocus(next_->Window());
    MarkDefault();
    MSG message;
    while (!closed_ && ::GetMessageW(&message, nullptr, 0, 0) > 0) Dispatch(message);
  }

  void Close() override {
    closed_ = true;
    ::ShowWindow(window_.Get(), SW_HIDE);
    ::PostMessageW(window_.Get(), WM_NULL, 0, 0);  // wakes the loop
  }

  // The system's frames between the dispatch and this procedure cannot carry
  // an exception: one raised here (by work posted from the worker, say) is
  // kept, and raised again once the dispatch has returned to our loop.
  LRESULT OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    try {
      return HandleMessage(window, message, wParam, lParam);
    } catch (...) {
      if (!failure_) failure_ = std::current_exception();
      return 0;
    }
  }

 private:
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
      case WM_CLOSE:
        Fire(events_.Cancel);
        return 0;
      case WM_COMMAND:
        // Enter and Esc, as the dialog manager reports them.
        if (LOWORD(wParam) == IDOK && lParam == 0) PressDefault();
        // Enter while the default button has the focus: the dialog manager names that button.
        if (HIWORD(wParam) == BN_CLICKED && lParam != 0 && IsRowButton(reinterpret_cast<HWND>(lParam)))
          PressDefault();
        if (LOWORD(wParam) == IDCANCEL && lParam == 0) Fire(events_.Cancel);
        if (LOWORD(wParam) >= kFirstLanguageCommand &&
            LOWORD(wParam) < kFirstLanguageCommand + menuItems_.size() && events_.LanguageChosen)
          events_.LanguageChosen(LOWORD(wParam) - static_cast<int>(kFirstLanguageCommand));
        return 0;
      case kRunPosted:
        posted_.RunAll();
        return 0;
      case WM_DPICHANGED: {
        // Moved to a display of another DPI: laid out again at its scale, in
        // the frame the system suggests for it.
        pages_->ChangeDpi(HIWORD(wParam));
        row_->ChangeDpi(HIWORD(wParam));
        LayOutRow();
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        ::SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                       suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
      default:
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
  }

  // A new caption lays the row out again, so that no caption is ever wider than its button.
  std::unique_ptr<Win32Widget> Button(const WideString& text) {
    std::unique_ptr<Widget> made = rowFactory_->Create(ControlKind::Button, "");
    std::unique_ptr<Win32Widget> button(static_cast<Win32Widget*>(made.release()));
    button->SetText(text);
    button->SetTextChangedHandler([this] { LayOutRow(); });
    return button;
  }

  // The width a button's caption needs, in 96-DPI units, margins included.
  int CaptionWidth(const Win32Widget& button) const {
    const platform::win32::WindowDc dc(button.Window());
    if (!dc) return 0;
    const auto font = reinterpret_cast<HFONT>(::SendMessageW(button.Window(), WM_GETFONT, 0, 0));
    const platform::win32::Selection selected(
        dc.Get(), font ? static_cast<HGDIOBJ>(font) : ::GetStockObject(DEFAULT_GUI_FONT));
    const std::wstring caption = Wide(button.Text());
    RECT rect{0, 0, 0, 0};
    ::DrawTextW(dc.Get(), caption.c_str(), -1, &rect, DT_CALCRECT | DT_SINGLELINE);
    const int dpi = row_->Dpi();
    return static_cast<int>((rect.right * 96 + dpi - 1) / dpi) + 2 * kCaptionMargin;
  }

  // Cancel at the row's end, Next before it, Back against Next, each as wide
  // as its caption needs and never narrower than the design; the language
  // button on the left, its glyph beside its caption.
  void LayOutRow() {
    if (!language_ || !back_ || !next_ || !cancel_) return;  // still being made
    const int cancel = std::max(kCancelWidth, CaptionWidth(*cancel_));
    const int next = std::max(kNextWidth, CaptionWidth(*next_));
    const int back = std::max(kBackWidth, CaptionWidth(*back_));
    const int cancelLeft = kRowRight - cancel, nextLeft = cancelLeft - kNextToCancel - next;
    cancel_->SetBounds({cancelLeft, kRowTop, cancel, kButtonHeight});
    next_->SetBounds({nextLeft, kRowTop, next, kButtonHeight});
    back_->SetBounds({nextLeft - back + 1, kRowTop, back, kButtonHeight});  // the two touch
    language_->SetBounds({kLanguageLeft, kRowTop,
                          std::max(kLanguageWidth, CaptionWidth(*language_) + kGlyphRoom), kButtonHeight});
  }

  void Fire(const std::function<void()>& handler) {
    if (handler) handler();
    KeepFocus();
    MarkDefault();
  }

  // The button Enter presses, wherever the focus is: Next, or Finish on the
  // page where Next has gone; none while Next waits (greyed).
  Win32Widget* DefaultButton() const {
    if (next_->Visible()) return next_->Enabled() ? next_.get() : nullptr;
    return cancel_->Visible() && cancel_->Enabled() ? cancel_.get() : nullptr;
  }

  bool IsRowButton(HWND window) const {
    for (const Win32Widget* button : {back_.get(), next_.get(), cancel_.get(), language_.get()})
      if (button->Window() == window) return true;
    return false;
  }

  void PressDefault() {
    const Win32Widget* button = DefaultButton();
    if (button == next_.get()) Fire(events_.Next);
    if (button == cancel_.get()) Fire(events_.Cancel);
  }

  // The default button drawn as such (its thicker frame), the others plain.
  void MarkDefault() {
    if (closed_) return;
    const Win32Widget* chosen = DefaultButton();
    for (const Win32Widget* button : {back_.get(), next_.get(), cancel_.get(), language_.get()}) {
      const LONG_PTR style = ::GetWindowLongPtrW(button->Window(), GWL_STYLE);
      const bool marked = (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
      if (marked != (button == chosen))
        ::SendMessageW(button->Window(), BM_SETSTYLE, button == chosen ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON,
                       TRUE);
    }
  }

  // A page change can hide or disable the control that had the focus (Back
  // on the first page, Next on the last): the keyboard moves on to Next, or
  // to Cancel, instead of being lost.
  void KeepFocus() {
    if (closed_) return;
    const HWND focus = ::GetFocus();
    if (focus && ::IsWindowVisible(focus) && ::IsWindowEnabled(focus)) return;
    for (Win32Widget* button : {next_.get(), cancel_.get()})
      if (button->Visible() && button->Enabled()) {
        ::SetFocus(button->Window());
        return;
      }
  }

  void Dispatch(MSG& message) {
    if (!::IsDialogMessageW(window_.Get(), &message)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  }

  // The menu of languages opens just under the language button.
  void ShowLanguageMenu() {
    if (menuItems_.empty()) return;
    const HMENU menu = ::CreatePopupMenu();
    for (std::size_t i = 0; i < menuItems_.size(); ++i)
      ::AppendMenuW(menu, MF_STRING | (static_cast<int>(i) == checked_ ? MF_CHECKED : 0),
                    kFirstLanguageCommand + i, Wide(menuItems_[i]).c_str());
    RECT button;
    ::GetWindowRect(language_->Window(), &button);
    // Below the button as a drop-down list, or above it when the screen ends
    // first: never over the button, where the pointer that opened it lies
    // (an item under it would be marked, and the arrow keys start from there).
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoW(::MonitorFromRect(&button, MONITOR_DEFAULTTONEAREST), &monitor);
    const int height = static_cast<int>(menuItems_.size() + 1) * ::GetSystemMetrics(SM_CYMENU);
    const bool above =
        button.bottom + height > monitor.rcWork.bottom && button.top - height >= monitor.rcWork.top;
    TPMPARAMS around{};
    around.cbSize = sizeof around;
    around.rcExclude = button;
    const int chosen = static_cast<int>(::TrackPopupMenuEx(
        menu, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_VERTICAL | (above ? TPM_BOTTOMALIGN : TPM_TOPALIGN),
        button.left, above ? button.top : button.bottom, window_.Get(), &around));
    ::DestroyMenu(menu);
    // The menu's items carry their command ids; the index is what the wizard is told.
    if (chosen >= static_cast<int>(kFirstLanguageCommand) && events_.LanguageChosen)
      events_.LanguageChosen(chosen - static_cast<int>(kFirstLanguageCommand));
  }

  // A 9 x 6 black triangle pointing down, right of the language button's caption.
  void AddTriangleGlyph() {
    const int width = 9, height = 6;
    images_.Reset(ImageListCreate(width, height, ILC_COLOR32, 1, 0));
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    const GdiObject<HBITMAP> bitmap(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap || !images_) return;
    auto* pixels = static_cast<std::uint32_t*>(bits);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) pixels[y * width + x] = (x >= y && x < width - y) ? 0xFF000000u : 0u;
    ImageListAdd(images_.Get(), bitmap.Get(), nullptr);
    BUTTON_IMAGELIST list{images_.Get(), {2, 0, 4, 0}, BUTTON_IMAGELIST_ALIGN_RIGHT};
    ::SendMessageW(language_->Window(), BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&list));
  }

  WindowHandle window_;
  std::unique_ptr<PageArea> pages_;
  std::unique_ptr<PageArea> row_;
  std::unique_ptr<WidgetFactory> pageFactory_;
  std::unique_ptr<WidgetFactory> rowFactory_;
  std::unique_ptr<Widget> bevel_;
  std::unique_ptr<Win32Widget> language_, back_, next_, cancel_;
  ImageList images_;
  WizardEvents events_;
  std::vector<WideString> menuItems_;
  int checked_ = -1;
  bool closed_ = false;
  TaskQueue posted_;
  std::exception_ptr failure_;
};

}  // namespace
}  // namespace qvp::ui::win32

namespace qvp::ui {

std::unique_ptr<WizardFrame> CreateWizardWindow() { return std::make_unique<win32::WizardWindow>(); }

}  // namespace qvp::ui
