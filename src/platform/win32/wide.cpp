#include "platform/win32/wide.h"

#include <windows.h>

#include "platform/bare.h"
#include "platform/win32/bare_win32.h"

namespace qvp::platform::win32 {

std::wstring ToWide(const AnsiString& text) {
  if (text.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::wstring ToWidePath(const AnsiString& path) {
  std::wstring wide = ToWide(path);
  if (wide.size() < kShortEnough || wide.rfind(L"\\\\?\\", 0) == 0) return wide;
  // A full path only shrinks as it is normalised; the prefix needs 8 more.
  // Only a relative one, grown by the current folder, needs the most there is.
  for (const std::size_t capacity : {wide.size() + 16, bare::kMaxText}) {
    std::wstring full(capacity, L'\0');
    if (LongPathForm(wide.c_str(), wide.size(), full.data(), full.size())) return std::wstring(full.c_str());
  }
  return wide;
}

AnsiString FromWide(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                      nullptr, nullptr);
  AnsiString out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                        nullptr);
  return out;
}

}  // namespace qvp::platform::win32
