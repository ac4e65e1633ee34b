/*
 * Reads a window's client area back as pixels and writes them to an image file. CaptureClient
 * copies the window into a 32-bit bitmap in memory and returns its pixels; SaveScreenshot calls it
 * and picks the file format from the path's ending. PNG goes through the Windows Imaging
 * Component, which needs COM started on the calling thread first, while BMP is laid out by hand.
 * An empty client area gives a capture without pixels, and nothing is saved.
 */
#include "win/screenshot.h"

#include <wincodec.h>

#include "platform/win32/owners.h"

namespace qvp::test {

namespace win32 = platform::win32;

Capture CaptureClient(HWND window) {
  RECT rc;
  ::GetClientRect(window, &rc);
  // A client rectangle starts at 0,0, so right and bottom are the width and height.
  Capture capture{rc.right, rc.bottom, {}};
  if (capture.Width <= 0 || capture.Height <= 0) return capture;
  const win32::WindowDc windowDc(window);
  const win32::MemoryDc memDc(::CreateCompatibleDC(windowDc.Get()));
  BITMAPINFO bi{};
  // The negative height makes the rows run top down, as Capture wants them. At 32 bits a pixel the
  // rows need no padding, so the pixels can be copied as one block.
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), capture.Width, -capture.Height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  const win32::GdiObject<HBITMAP> bitmap(
      ::CreateDIBSection(windowDc.Get(), &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
  {
    // BitBlt draws into whatever bitmap is selected in the memory DC. GDI may batch drawing, so it
    // is flushed before the bits are read directly.
    const win32::Selection selected(memDc.Get(), bitmap.Get());
    ::BitBlt(memDc.Get(), 0, 0, capture.Width, capture.Height, windowDc.Get(), 0, 0, SRCCOPY);
    ::GdiFlush();
  }
  const auto* pixels = static_cast<const std::uint32_t*>(bits);
  capture.Pixels.assign(pixels, pixels + static_cast<std::size_t>(capture.Width) * capture.Height);
  // The top byte of a 32-bit BI_RGB pixel has no defined value; clearing it turns 0xFF123456 into
  // 0x00123456, so equal colours compare equal.
  for (std::uint32_t& p : capture.Pixels) p &= 0xFFFFFF;
  return capture;
}

namespace {

// Through the system's own PNG encoder.
bool SavePng(const Capture& capture, const std::string& path) {
  win32::ComPtr<IWICImagingFactory> factory;
  win32::ComPtr<IWICStream> stream;
  win32::ComPtr<IWICBitmapEncoder> encoder;
  win32::ComPtr<IWICBitmapFrameEncode> frame;
  const std::wstring wide(path.begin(), path.end());
  // Each step uses what the one before it made, and the first failure skips the rest.
  if (FAILED(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IWICImagingFactory, reinterpret_cast<void**>(factory.Out()))) ||
      FAILED(factory->CreateStream(stream.Out())) ||
      FAILED(stream->InitializeFromFilename(wide.c_str(), GENERIC_WRITE)) ||
      FAILED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.Out())) ||
      FAILED(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache)) ||
      FAILED(encoder->CreateNewFrame(frame.Out(), nullptr)) || FAILED(frame->Initialize(nullptr)) ||
      FAILED(frame->SetSize(capture.Width, capture.Height)))
    return false;
  WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGR;
  frame->SetPixelFormat(&format);
  // WritePixels takes a pointer to non-const bytes, so it gets a copy of the const capture.
  std::vector<std::uint32_t> pixels = capture.Pixels;
  return SUCCEEDED(frame->WritePixels(capture.Height, capture.Width * 4, static_cast<UINT>(pixels.size() * 4),
                                      reinterpret_cast<BYTE*>(pixels.data()))) &&
         SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
}

}  // namespace

bool SaveScreenshot(HWND window, const std::string& path) {
  ::CreateDirectoryA(ScreenshotFolder().c_str(), nullptr);
  const Capture capture = CaptureClient(window);
  const int w = capture.Width, h = capture.Height;
  if (w <= 0 || h <= 0) return false;
  if (path.size() > 4 && path.compare(path.size() - 4, 4, ".png") == 0) {
    // A thread that already has COM running in this mode gets S_FALSE, which counts as success and
    // must be balanced too. Only a real failure skips CoUninitialize. SavePng's interface pointers
    // are locals, gone by then.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const bool saved = SavePng(capture, path);
    if (SUCCEEDED(com)) ::CoUninitialize();
    return saved;
  }
  // BMP rows are padded to a multiple of 4 bytes: a width of 321 needs 963 bytes and takes 964.
  const DWORD rowBytes = static_cast<DWORD>((w * 3 + 3) & ~3);
  std::vector<std::uint8_t> rows(rowBytes * static_cast<std::size_t>(h), 0);
  for (int y = 0; y < h; ++y)  // BMP rows run bottom up
    for (int x = 0; x < w; ++x) {
      const std::uint32_t p = capture.Pixels[static_cast<std::size_t>(y) * w + x];
      std::uint8_t* out =
          &rows[static_cast<std::size_t>(h - 1 - y) * rowBytes + static_cast<std::size_t>(x) * 3];
      // The file wants blue, green, red: 0x00112233 is stored as 33, 22, 11.
      out[0] = static_cast<std::uint8_t>(p);
      out[1] = static_cast<std::uint8_t>(p >> 8);
      out[2] = static_cast<std::uint8_t>(p >> 16);
    }
  BITMAPINFOHEADER info{sizeof(BITMAPINFOHEADER), w, h, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  BITMAPFILEHEADER fh{0x4D42, 0, 0, 0, sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)};
  // The pixels start after the two headers, 14 + 40 = 54 bytes in, so the file's size is 54 plus
  // the rows.
  fh.bfSize = fh.bfOffBits + static_cast<DWORD>(rows.size());
  const win32::KernelHandle file(
      ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  DWORD put = 0;
  return file && ::WriteFile(file.Get(), &fh, sizeof fh, &put, nullptr) &&
         ::WriteFile(file.Get(), &info, sizeof info, &put, nullptr) &&
         ::WriteFile(file.Get(), rows.data(), static_cast<DWORD>(rows.size()), &put, nullptr);
}

std::string ScreenshotFolder() {
  char path[MAX_PATH];
  const DWORD n = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  const std::string folder(path, n);
  // Keeps the last backslash: C:\\b\\t.exe gives C:\\b\\screenshots\\. With no backslash, npos + 1
  // wraps to 0 and the folder is relative.
  return folder.substr(0, folder.find_last_of('\\') + 1) + "screenshots\\";
}

}  // namespace qvp::test
