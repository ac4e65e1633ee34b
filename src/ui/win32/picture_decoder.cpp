/*
 * Turns the bytes of a picture file into premultiplied 32-bit pixels. DecodePicture picks one of
 * two routes by the name's extension: bitmap formats go through the Windows Imaging Component,
 * while both metafile kinds become an enhanced metafile handle that RenderMetafile plays into a
 * bitmap. Either route checks the size against kMaxPictureSide before it allocates pixels, and
 * reports failure as an empty optional.
 */
#include "ui/win32/picture_decoder.h"

#include <windows.h>
// The imaging component's identifiers are defined here, once.
#include <initguid.h>
#include <wincodec.h>

#include "base/text.h"
#include "platform/shell.h"
#include "platform/win32/owners.h"

namespace qvp::ui::win32 {
namespace {

using platform::win32::ComPtr;

std::optional<Picture> DecodeWithImaging(const Buffer& bytes) {
  // Declared first so that it is destroyed last: the interface pointers below must be released
  // while COM is still initialised.
  const platform::ComApartment com;
  ComPtr<IWICImagingFactory> factory;
  if (FAILED(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IWICImagingFactory, reinterpret_cast<void**>(factory.Out()))))
    return std::nullopt;
  ComPtr<IWICStream> stream;
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> frame;
  // Frame 0 alone is decoded, so an animated GIF gives its first image. The converter's
  // premultiplied BGRA bytes, read as little-endian 32-bit values, are the 0xAARRGGBB that Picture
  // promises.
  ComPtr<IWICFormatConverter> converter;
  // The stream reads the caller's bytes in place; they outlive every object here.
  if (FAILED(factory->CreateStream(stream.Out())) ||
      FAILED(
          stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()))) ||
      FAILED(factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                              decoder.Out())) ||
      FAILED(decoder->GetFrame(0, frame.Out())) || FAILED(factory->CreateFormatConverter(converter.Out())) ||
      FAILED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone,
                                   nullptr, 0.0, WICBitmapPaletteTypeCustom)))
    return std::nullopt;
  UINT width = 0, height = 0;
  // The limit also keeps the byte count below within a UINT: 8192 * 8192 * 4 is 268435456.
  if (FAILED(converter->GetSize(&width, &height)) || width == 0 || height == 0 ||
      width > static_cast<UINT>(kMaxPictureSide) || height > static_cast<UINT>(kMaxPictureSide))
    return std::nullopt;
  Picture picture{static_cast<int>(width), static_cast<int>(height), {}};
  picture.Pixels.resize(static_cast<std::size_t>(width) * height);
  if (FAILED(converter->CopyPixels(nullptr, width * 4, width * height * 4,
                                   reinterpret_cast<BYTE*>(picture.Pixels.data()))))
    return std::nullopt;
  return picture;
}

// A metafile played at its own size onto white.
std::optional<Picture> RenderMetafile(HENHMETAFILE metafile) {
  // This function takes over the handle and deletes it at the end, whether or not a picture was
  // made. A failed conversion arrives here as null.
  if (!metafile) return std::nullopt;
  ENHMETAHEADER header{};
  ::GetEnhMetaFileHeader(metafile, sizeof header, &header);
  // The bounds include their right and bottom edges, hence the + 1: 0 to 99 is 100 pixels.
  const int width = header.rclBounds.right - header.rclBounds.left + 1;
  const int height = header.rclBounds.bottom - header.rclBounds.top + 1;
  std::optional<Picture> picture;
  if (width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height makes the rows run top down, the order Picture uses.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    const platform::win32::GdiObject<HBITMAP> bitmap(
        ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    const platform::win32::MemoryDc dc(::CreateCompatibleDC(nullptr));
    if (bitmap && dc) {
      {
        // GDI may batch its drawing, so GdiFlush has to finish it before the bitmap's memory is
        // read directly below.
        const platform::win32::Selection selected(dc.Get(), bitmap.Get());
        RECT all{0, 0, width, height};
        ::FillRect(dc.Get(), &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
        ::PlayEnhMetaFile(dc.Get(), metafile, &all);
        ::GdiFlush();
      }
      picture = Picture{width, height, {}};
      const auto* pixels = static_cast<const std::uint32_t*>(bits);
      picture->Pixels.assign(pixels, pixels + static_cast<std::size_t>(width) * height);
      // GDI drawing does not maintain the alpha byte. Setting it to 255 turns 0x00FF0000 into
      // 0xFFFF0000, and at full alpha premultiplied and plain colours are the same.
      for (std::uint32_t& pixel : picture->Pixels) pixel |= 0xFF000000u;  // opaque
    }
  }
  ::DeleteEnhMetaFile(metafile);
  return picture;
}

std::optional<Picture> DecodeWindowsMetafile(const Buffer& bytes) {
  // A placeable metafile starts with a 22-byte header of its own.
  const std::size_t skip =
      bytes.size() >= 22 && bytes[0] == 0xD7 && bytes[1] == 0xCD && bytes[2] == 0xC6 && bytes[3] == 0x9A ? 22
                                                                                                         : 0;
  // Covers an empty buffer as well as a file that ends right after its 22-byte header.
  // SetWinMetaFileBits expects the data without that header.
  if (bytes.size() <= skip) return std::nullopt;
  return RenderMetafile(
      ::SetWinMetaFileBits(static_cast<UINT>(bytes.size() - skip), bytes.data() + skip, nullptr, nullptr));
}

}  // namespace

std::optional<Picture> DecodePicture(const Buffer& bytes, const AnsiString& name) {
  // The last dot counts: "a.b.PNG" gives "png". A name without a dot gives an empty extension,
  // which matches no format.
  const std::size_t dot = name.rfind('.');
  const AnsiString extension = dot == AnsiString::npos ? AnsiString() : AsciiLowerCase(name.substr(dot + 1));
  if (bytes.empty()) return std::nullopt;
  // The extension only selects this route. The imaging component recognises the format from the
  // bytes, so a PNG named .jpg still decodes.
  if (extension == "bmp" || extension == "ico" || extension == "jpg" || extension == "jpeg" ||
      extension == "png" || extension == "gif")
    return DecodeWithImaging(bytes);
  if (extension == "emf")
    return RenderMetafile(::SetEnhMetaFileBits(static_cast<UINT>(bytes.size()), bytes.data()));
  if (extension == "wmf") return DecodeWindowsMetafile(bytes);
  return std::nullopt;
}

}  // namespace qvp::ui::win32
