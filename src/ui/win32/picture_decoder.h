#pragma once
// Pictures from their file's bytes, in memory (no temporary file): bitmaps,
// icons, JPEG, PNG (with its alpha) and GIF through the Windows Imaging
// Component, metafiles (WMF, EMF) played into a bitmap.
#include <cstdint>
#include <optional>
#include <vector>

#include "base/types.h"

namespace qvp::ui::win32 {

// Pixels as 0xAARRGGBB with the colour premultiplied by alpha, rows top down.
struct Picture {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint32_t> Pixels;
};

// A decoded picture has at most this many pixels a side: larger ones are refused, never allocated.
constexpr int kMaxPictureSide = 8192;

// The format follows the name's extension; nothing for an unknown one, bytes
// that do not decode, or a picture larger than kMaxPictureSide a side.
std::optional<Picture> DecodePicture(const Buffer& bytes, const AnsiString& name);

}  // namespace qvp::ui::win32
