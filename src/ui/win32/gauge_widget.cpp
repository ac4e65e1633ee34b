// The gradient gauge as a window of its own: border, a bar filled flat or
// with the gradient, the background, and the centred caption, painted into a
// memory bitmap first so that it never flickers.
#include "platform/system.h"
#include "ui/pages/grad_gauge.h"
#include "ui/win32/win32_widget.h"
#include "ui/win32/window_procedure.h"

namespace qvp::ui::win32 {
namespace {

using platform::win32::GdiObject;
using platform::win32::MemoryDc;
using platform::win32::Selection;

constexpr wchar_t kGaugeClass[] = L"QvpGradGauge";

void FillWith(HDC dc, const RECT& rect, std::uint32_t colour) {
  const GdiObject<HBRUSH> brush(::CreateSolidBrush(colour));
  ::FillRect(dc, &rect, brush.Get());
}

// Joins the gauge's state, kept in gauge_, with a window that paints it. gauge_ asks for repaints
// through the callback given in the constructor, and Paint reads the state afresh each time. Only
// the gradient bitmap is kept between paints, along with the version of the colours it was made
// from.
class GaugeWidget : public PaintedWidget {
 public:
  explicit GaugeWidget(PageArea& area)
      : PaintedWidget(area, ControlKind::Gauge), gauge_([this](bool now) { Repaint(now); }) {
    // CreateWindowExW finds the class by its name, so it has to be registered first.
    RegisterObjectClass<GaugeWidget>(kGaugeClass);
    Attach(::CreateWindowExW(0, kGaugeClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0, 0,
                             area.Window(), nullptr, ::GetModuleHandleW(nullptr), this));
    SetBounds({0, 0, TGradGauge::kCreatedWidth, TGradGauge::kCreatedHeight});
    MakeGradient();
  }

  // The window goes first: its last messages must find the gauge whole.
  ~GaugeWidget() override { window_.Reset(); }

  TGradGauge* Gauge() override { return &gauge_; }
  // The caption is stored as ANSI text, so Text gives back what the conversion kept, which can
  // differ from what was set.
  void SetText(const WideString& text) override { gauge_.SetCaption(platform::WideToAnsi(text)); }
  WideString Text() const override { return platform::AnsiToWide(gauge_.Caption()); }

 private:
  void Repaint(bool now) {
    // RedrawWindow takes a null handle to mean the desktop, so a call without a window has to stop
    // here.
    if (!window_) return;
    ::RedrawWindow(Window(), nullptr, nullptr, RDW_INVALIDATE | (now ? RDW_UPDATENOW : 0));
  }

  // 256 bands from Color1 at the top to Color2 at the bottom, made once per colour change.
  void MakeGradient() {
    const platform::win32::WindowDc screen(nullptr);
    const int width = TGradGauge::kCreatedWidth, height = TGradGauge::kCreatedHeight - 5;
    // Made from the screen's context: a new memory context holds a monochrome bitmap, and one
    // compatible with it would have no colours.
    gradient_.Reset(::CreateCompatibleBitmap(screen.Get(), width, height));
    const MemoryDc dc(::CreateCompatibleDC(screen.Get()));
    const Selection selected(dc.Get(), gradient_.Get());
    // Each band ends where the next begins, so rounding leaves no gaps between them.
    for (int k = 0; k < TGradGauge::kBands; ++k)
      FillWith(dc.Get(), {0, gauge_.BandTop(k, height), width, gauge_.BandTop(k + 1, height)},
               gauge_.BandColour(k));
    gradientVersion_ = gauge_.GradientVersion();
  }

  void Paint(HDC target) override {
    if (!Visible()) return;
    // Rebuilding here, not at each colour change, means that several changes between two paints
    // cost one rebuild.
    if (gradientVersion_ != gauge_.GradientVersion()) MakeGradient();
    RECT client;
    ::GetClientRect(Window(), &client);
    const int w = client.right, h = client.bottom;
    const MemoryDc dc(::CreateCompatibleDC(target));
    const GdiObject<HBITMAP> canvas(::CreateCompatibleBitmap(target, w, h));
    const Selection onCanvas(dc.Get(), canvas.Get());
    FillWith(dc.Get(), client, area_.Colour());  // the corners the border leaves out

    const GdiObject<HPEN> border(::CreatePen(PS_SOLID, 1, gauge_.BorderColor()));
    const GdiObject<HPEN> white(::CreatePen(PS_SOLID, 1, 0xFFFFFF));
    {
      const Selection hollow(dc.Get(), ::GetStockObject(HOLLOW_BRUSH));
      switch (gauge_.BorderStyle()) {
        case TggBorderStyle::ggSolid: {
          // Rectangle leaves out its right and bottom edge, so with w = 100 the outline runs from
          // column 1 to 99. The hollow brush keeps the inside unpainted.
          const Selection pen(dc.Get(), border.Get());
          ::Rectangle(dc.Get(), 1, 1, w, h);
          break;
        }
        case TggBorderStyle::ggRaised:
        case TggBorderStyle::ggLowered: {
          // The edge is one path from the bottom left corner: left and top with the first pen,
          // right and bottom with the second. LineTo goes on from the current point, so the order
          // matters. Lowered is raised with the pens swapped.
          const bool raised = gauge_.BorderStyle() == TggBorderStyle::ggRaised;
          ::MoveToEx(dc.Get(), 1, h, nullptr);
          {
            const Selection pen(dc.Get(), raised ? white.Get() : border.Get());
            ::LineTo(dc.Get(), 1, 1);
            ::LineTo(dc.Get(), w - 1, 1);
          }
          // LineTo does not paint its end point, so the last line aims at 0 to reach column 1.
          const Selection pen(dc.Get(), raised ? border.Get() : white.Get());
          ::LineTo(dc.Get(), w - 1, h - 1);
          ::LineTo(dc.Get(), 0, h - 1);
          break;
        }
      }
    }

    const int filled = gauge_.FilledWidth(w);
    if (filled != 0) {
      if (gauge_.Color1() == gauge_.Color2()) {
        // Covers the same area as the gradient branch: FillRect leaves out the bottom row, so h =
        // 20 gives rows 2 to 18, the 17 rows of h - 3.
        FillWith(dc.Get(), {2, 2, filled + 2, h - 1}, gauge_.Color1());
      } else {
        // The whole bitmap is fitted to the bar. Its colours change only from top to bottom, so
        // the width does not alter the look. COLORONCOLOR drops surplus rows, where the default
        // mode would merge their colour bits.
        const MemoryDc source(::CreateCompatibleDC(target));
        const Selection bitmap(source.Get(), gradient_.Get());
        ::SetStretchBltMode(dc.Get(), COLORONCOLOR);
        ::StretchBlt(dc.Get(), 2, 2, filled, h - 3, source.Get(), 0, 0, TGradGauge::kCreatedWidth,
                     TGradGauge::kCreatedHeight - 5, SRCCOPY);
      }
    }
    // The background stops inside the border, which it would otherwise paint over.
    if (gauge_.Percent() < 100) FillWith(dc.Get(), {filled + 2, 2, w - 1, h - 1}, gauge_.Backcolor());

    const Selection font(dc.Get(), hfont_.Get());
    ::SetBkMode(dc.Get(), TRANSPARENT);
    ::SetTextColor(dc.Get(), TextColour());
    const WideString caption = platform::AnsiToWide(gauge_.Caption());
    const std::wstring text(caption.begin(), caption.end());
    // The caption is centred on the whole window, not on the bar. DT_VCENTER works only together
    // with DT_SINGLELINE, and DT_NOPREFIX shows an "&" as it is.
    RECT all{0, 0, w, h};
    ::DrawTextW(dc.Get(), text.c_str(), -1, &all, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    ::BitBlt(target, 0, 0, w, h, dc.Get(), 0, 0, SRCCOPY);
  }

  TGradGauge gauge_;
  // Keeps the gauge's created width, and its created height less 5, whatever the window's size;
  // Paint stretches it.
  GdiObject<HBITMAP> gradient_;
  std::uint32_t gradientVersion_ = 0;
};

}  // namespace

std::unique_ptr<Widget> CreateGaugeWidget(PageArea& area, const AnsiString&) {
  return std::make_unique<GaugeWidget>(area);
}

}  // namespace qvp::ui::win32
