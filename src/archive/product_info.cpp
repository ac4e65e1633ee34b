#include "archive/product_info.h"

#include <iterator>

#include "archive/record_string.h"
#include "base/byte_reader.h"
#include "base/endian.h"

namespace qvp::archive {

void EncodeProductInfo(ByteWriter& writer, const TProductInfo& info) {
  writer.U16(4);
  for (const AnsiString* field : {&info.Version, &info.Publisher, &info.Url, &info.MinimumWindows})
    AppendRecordString(writer, *field);
}

TProductInfo DecodeProductInfo(ByteReader& reader) {
  TProductInfo info;
  AnsiString* const fields[] = {&info.Version, &info.Publisher, &info.Url, &info.MinimumWindows};
  const std::uint16_t count = reader.U16("the field count");
  for (std::uint16_t i = 0; i < count; ++i) {
    AnsiString text = reader.Text16("a field");
    if (i < std::size(fields)) *fields[i] = std::move(text);
  }
  return info;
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
