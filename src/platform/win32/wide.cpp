#include "platform/win32/wide.h"

#include <windows.h>

#include <cwchar>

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
  if (wide.size() < kShortEnough) return wide;
  std::wstring full(bare::kMaxText, L'\0');
  if (!LongPathForm(wide.c_str(), wide.size(), full.data(), full.size())) return wide;
  full.resize(std::wcslen(full.c_str()));
  return full;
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
