#pragma once
// What the builder's "version", "publisher", "url", "minwindows", "patchfor",
// "downgrades" and "oldfiles" directives say of the product, carried to the
// setup in the group-0 entry "ProductInfo" (a stub that does not know the
// entry simply never reads it). The setup shows the first three in the
// system's list of installed programs; the last three say how it treats an
// installed copy.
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
  // The short name of the product this setup patches; empty: the setup is the product's own.
  AnsiString PatchFor;
  // "allow": installs over a newer installed version; empty: refuses to.
  AnsiString Downgrades;
  // "keep": an upgrade leaves the files of the installed version that it no
  // longer carries (they stay on record, for the uninstaller); empty: removes them.
  AnsiString OldFiles;

  bool Empty() const {
    return Version.empty() && Publisher.empty() && Url.empty() && MinimumWindows.empty() &&
           PatchFor.empty() && Downgrades.empty() && OldFiles.empty();
  }
  bool AllowsDowngrade() const { return Downgrades == "allow"; }
  bool KeepsOldFiles() const { return OldFiles == "keep"; }
};

// Orders two product versions part by part ("1.10" after "1.9", "2.0" the
// same as "2"): parts of digits by their numbers, others by their text,
// letter case aside. Negative, zero or positive, as a is older, the same or newer.
int CompareVersions(const AnsiString& a, const AnsiString& b);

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
