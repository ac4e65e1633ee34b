#pragma once
// What a window shows, read back from the screen: its client area's pixels,
// and a BMP file of them for people to look at.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qvp::test {

struct Capture {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint32_t> Pixels;  // 0x00RRGGBB, rows top down
  // As a COLORREF (0x00BBGGRR), the layout's colour order.
  std::uint32_t At(int x, int y) const {
    const std::uint32_t p = Pixels[static_cast<std::size_t>(y) * Width + x];
    return ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF);
  }
};

Capture CaptureClient(HWND window);
// Saves the window's client area as a PNG file (a name ending in ".png") or a 24-bit BMP file.
bool SaveScreenshot(HWND window, const std::string& path);
// The screenshots folder beside the test program: the build folder, never the source tree.
std::string ScreenshotFolder();

}  // namespace qvp::test
