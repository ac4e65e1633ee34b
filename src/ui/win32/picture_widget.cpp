// The picture control: a decoded picture drawn at its size, stretched or
// centred, over the page colour; alpha (PNG) and the transparent colour of
// bitmaps show the page through.
#include <algorithm>

#include "base/text.h"
#include "ui/win32/picture_decoder.h"
#include "ui/win32/win32_widget.h"
#include "ui/win32/window_procedure.h"

namespace qvp::ui::win32 {
namespace {

using platform::win32::GdiObject;
using platform::win32::MemoryDc;
using platform::win32::Selection;

constexpr wchar_t kPictureClass[] = L"QvpPicture";

class PictureWidget : public PaintedWidget {
 public:
  explicit PictureWidget(PageArea& area) : PaintedWidget(area, ControlKind::Image) {
    RegisterObjectClass<PictureWidget>(kPictureClass);
    Attach(::CreateWindowExW(0, kPictureClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0, 0,
                             area.Window(), nullptr, ::GetModuleHandleW(nullptr), this));
  }
  ~PictureWidget() override { window_.Reset(); }

  bool LoadPicture(const Buffer& bytes, const AnsiString& name) override {
    std::optional<Picture> picture = DecodePicture(bytes, name);
    if (!picture) return false;
    picture_ = std::move(*picture);
    opaque_ = name.size() < 4 || AsciiLowerCase(name.substr(name.size() - 4)) != ".png";
    ::InvalidateRect(Window(), nullptr, TRUE);
    return true;
  }

  void TilePicture() override {
    if (picture_.Width <= 0 || picture_.Height <= 0) return;
    Picture tiled{std::max(1, bounds_.Width), std::max(1, bounds_.Height), {}};
    tiled.Pixels.resize(static_cast<std::size_t>(tiled.Width) * tiled.Height);
    // Copies at every column and row; the last ones overhang and are clipped.
    for (int y = 0; y < tiled.Height; ++y)
      for (int x = 0; x < tiled.Width; ++x)
        tiled.Pixels[static_cast<std::size_t>(y) * tiled.Width + x] =
            picture_
                .Pixels[static_cast<std::size_t>(y % picture_.Height) * picture_.Width + x % picture_.Width];
    picture_ = std::move(tiled);
    ::InvalidateRect(Window(), nullptr, TRUE);
  }

 private:
  void Paint(HDC target) override {
    RECT client;
    ::GetClientRect(Window(), &client);
    const GdiObject<HBRUSH> page(::CreateSolidBrush(area_.Colour()));
    ::FillRect(target, &client, page.Get());
    if (picture_.Width <= 0 || picture_.Height <= 0) return;

    std::vector<std::uint32_t> pixels = picture_.Pixels;
    // A transparent bitmap lets the page through where it has the colour of its bottom-left pixel.
    if (Flag(ControlFlag::Transparent) && opaque_) {
      const std::uint32_t key = pixels[static_cast<std::size_t>(picture_.Height - 1) * picture_.Width];
      for (std::uint32_t& pixel : pixels)
        if (pixel == key) pixel = 0;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = picture_.Width;
    info.bmiHeader.biHeight = -picture_.Height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    const GdiObject<HBITMAP> bitmap(::CreateDIBSection(target, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap) return;
    std::copy(pixels.begin(), pixels.end(), static_cast<std::uint32_t*>(bits));
    const MemoryDc source(::CreateCompatibleDC(target));
    const Selection selected(source.Get(), bitmap.Get());

    int width = area_.Scale(picture_.Width), height = area_.Scale(picture_.Height), left = 0, top = 0;
    if (Flag(ControlFlag::Stretch)) {
      width = client.right;
      height = client.bottom;
    } else if (Flag(ControlFlag::Center)) {
      left = (client.right - width) / 2;
      top = (client.bottom - height) / 2;
    }
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    // gdi32's own entry: msimg32, whose AlphaBlend leads here, is no known system library,
    // and one planted beside the setup would load in its place.
    ::GdiAlphaBlend(target, left, top, width, height, source.Get(), 0, 0, picture_.Width, picture_.Height,
                    blend);
  }

  Picture picture_;
  bool opaque_ = true;
};

}  // namespace

std::unique_ptr<Widget> CreatePictureWidget(PageArea& area, const AnsiString&) {
  return std::make_unique<PictureWidget>(area);
}

}  // namespace qvp::ui::win32
