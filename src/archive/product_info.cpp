#include "archive/product_info.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "archive/record_string.h"
#include "base/byte_reader.h"
#include "base/endian.h"
#include "base/text.h"

namespace qvp::archive {

void EncodeProductInfo(ByteWriter& writer, const TProductInfo& info) {
  // Fields past the first four only when set, so that other setups keep their bytes.
  const AnsiString* const fields[] = {&info.Version,  &info.Publisher,  &info.Url,     &info.MinimumWindows,
                                      &info.PatchFor, &info.Downgrades, &info.OldFiles};
  std::uint16_t count = 4;
  for (std::uint16_t i = 4; i < std::size(fields); ++i)
    if (!fields[i]->empty()) count = static_cast<std::uint16_t>(i + 1);
  writer.U16(count);
  for (std::uint16_t i = 0; i < count; ++i) AppendRecordString(writer, *fields[i]);
}

TProductInfo DecodeProductInfo(ByteReader& reader) {
  TProductInfo info;
  AnsiString* const fields[] = {&info.Version,  &info.Publisher,  &info.Url,     &info.MinimumWindows,
                                &info.PatchFor, &info.Downgrades, &info.OldFiles};
  const std::uint16_t count = reader.U16("the field count");
  for (std::uint16_t i = 0; i < count; ++i) {
    AnsiString text = reader.Text16("a field");
    if (i < std::size(fields)) *fields[i] = std::move(text);
  }
  return info;
}

namespace {

// The version's parts between dots (and dashes, as in "1.2-beta").
std::vector<AnsiString> VersionParts(const AnsiString& version) {
  std::vector<AnsiString> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= version.size(); ++i) {
    if (i < version.size() && version[i] != '.' && version[i] != '-') continue;
    parts.push_back(version.substr(start, i - start));
    start = i + 1;
  }
  // "2.0" and "2" are one version.
  while (!parts.empty() && (parts.back().empty() || parts.back().find_first_not_of('0') == AnsiString::npos))
    parts.pop_back();
  return parts;
}

bool AllDigits(const AnsiString& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == AnsiString::npos;
}

}  // namespace

int CompareVersions(const AnsiString& a, const AnsiString& b) {
  const std::vector<AnsiString> left = VersionParts(a), right = VersionParts(b);
  for (std::size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
    const AnsiString x = i < left.size() ? left[i] : "0", y = i < right.size() ? right[i] : "0";
    if (AllDigits(x) && AllDigits(y)) {
      // Compared as numbers of any length: leading zeros dropped, then the longer is larger.
      const AnsiString p = x.substr(std::min(x.find_first_not_of('0'), x.size()));
      const AnsiString q = y.substr(std::min(y.find_first_not_of('0'), y.size()));
      if (p.size() != q.size()) return p.size() < q.size() ? -1 : 1;
      if (const int c = p.compare(q); c != 0) return c < 0 ? -1 : 1;
      continue;
    }
    // A part of digits is newer than one with letters: "1.2" after "1.2-beta".
    if (AllDigits(x) != AllDigits(y)) return AllDigits(x) ? 1 : -1;
    if (const int c = AsciiLowerCase(x).compare(AsciiLowerCase(y)); c != 0) return c < 0 ? -1 : 1;
  }
  return 0;
}

std::optional<WindowsVersion> ParseWindowsVersion(const AnsiString& text) {
  std::uint32_t parts[3] = {0, 0, 0};
  std::size_t count = 0, digits = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : '.';
    if (c >= '0' && c <= '9') {
      // Three parts of nine digits at most: none can overflow.
      if (count == 3 || ++digits > 9) return std::nullopt;
      parts[count] = parts[count] * 10 + static_cast<std::uint32_t>(c - '0');
    } else if (c == '.' && digits > 0 && count < 3) {
      ++count;
      digits = 0;
    } else {
      return std::nullopt;
    }
  }
  if (count < 2) return std::nullopt;
  return WindowsVersion{parts[0], parts[1], parts[2]};
}

}  // namespace qvp::archive
