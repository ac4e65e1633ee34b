#include "platform/win32/wide.h"

#include <windows.h>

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
  constexpr std::size_t kShortEnough = MAX_PATH - 12;
  if (wide.size() < kShortEnough || wide.rfind(L"\\\\?\\", 0) == 0) return wide;
  // The \\?\ form skips the normalising the plain form gets, so it is done here first.
  const DWORD needed = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return wide;
  std::wstring full(needed, L'\0');
  const DWORD n = ::GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  if (n == 0 || n >= needed) return wide;
  full.resize(n);
  if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + full;
  const bool device = full.size() >= 3 && (full[2] == L'.' || full[2] == L'?');  // \\.\ and \\?\ forms
  if (full.rfind(L"\\\\", 0) == 0 && !device) return L"\\\\?\\UNC\\" + full.substr(2);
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
