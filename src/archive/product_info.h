#pragma once
// What the builder's "version", "publisher", "url" and "minwindows" directives
// say of the product, carried to the setup in the group-0 entry "ProductInfo" (a stub
// that does not know the entry simply never reads it). The setup shows them
// in the system's list of installed programs.
#include <compare>
#include <cstdint>
#include <optional>

#include "base/byte_reader.h"
#include "base/endian.h"
#include "base/types.h"

namespace qvp::archive {

struct TProductInfo {
  AnsiString Version;
  AnsiString Publisher;
  AnsiString Url;
  AnsiString MinimumWindows;  // "MAJOR.MINOR[.BUILD]", or empty: any

  bool Empty() const { return Version.empty() && Publisher.empty() && Url.empty() && MinimumWindows.empty(); }
};

// A Windows version as the system reports it: 6.1 is Windows 7, 10.0 Windows
// 10, 10.0.22000 Windows 11.
struct WindowsVersion {
  std::uint32_t Major = 0, Minor = 0, Build = 0;
  auto operator<=>(const WindowsVersion&) const = default;
};
// "MAJOR.MINOR" or "MAJOR.MINOR.BUILD", decimal numbers; nullopt for anything else.
std::optional<WindowsVersion> ParseWindowsVersion(const AnsiString& text);

constexpr const char* kProductInfoEntry = "ProductInfo";

// A 16-bit count of fields, then each as a record string; fields a reader does
// not know (written by a newer builder) are skipped.
void EncodeProductInfo(ByteWriter& writer, const TProductInfo& info);
// FormatError when the record ends inside a field.
TProductInfo DecodeProductInfo(ByteReader& reader);

}  // namespace qvp::archive
