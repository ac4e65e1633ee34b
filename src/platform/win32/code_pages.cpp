/*
 * Converts text between UTF-16 and a given code page, returning nothing instead of a lossy result;
 * each conversion calls the system once for the size and once to fill the buffer.
 */
#include <windows.h>

#include "platform/code_pages.h"

namespace qvp::platform {

std::optional<AnsiString> EncodeCodePage(std::uint32_t codePage, const WideString& text) {
  // The system call treats a length of 0 as an error, so empty text is answered here.
  if (text.empty()) return AnsiString();
  // On Windows wchar_t is a 16-bit UTF-16 unit, as char16_t is.
  const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
  const int length = static_cast<int>(text.size());
  BOOL usedDefault = FALSE;
  // UTF-7/8 take no default-character check; the archive code pages all do.
  const int n =
      ::WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide, length, nullptr, 0, nullptr, &usedDefault);
  if (n <= 0 || usedDefault) return std::nullopt;
  AnsiString out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide, length, out.data(), n, nullptr, &usedDefault);
  if (usedDefault) return std::nullopt;
  return out;
}

std::optional<WideString> DecodeCodePage(std::uint32_t codePage, const AnsiString& text) {
  if (text.empty()) return WideString();
  const int length = static_cast<int>(text.size());
  // With the flag, invalid bytes make the call return 0. The explicit length means no terminator
  // is counted in n.
  const int n = ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), length, out.data(), n);
  return WideString(out.begin(), out.end());
}

bool CodePageAvailable(std::uint32_t codePage) { return ::IsValidCodePage(codePage) != 0; }

}  // namespace qvp::platform
