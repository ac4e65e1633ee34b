#include "archive/product_info.h"

#include <iterator>

#include "archive/record_string.h"
#include "base/byte_reader.h"
#include "base/endian.h"

namespace qvp::archive {

void EncodeProductInfo(ByteWriter& writer, const TProductInfo& info) {
  writer.U16(3);
  for (const AnsiString* field : {&info.Version, &info.Publisher, &info.Url})
    AppendRecordString(writer, *field);
}

TProductInfo DecodeProductInfo(ByteReader& reader) {
  TProductInfo info;
  AnsiString* const fields[] = {&info.Version, &info.Publisher, &info.Url};
  const std::uint16_t count = reader.U16("the field count");
  for (std::uint16_t i = 0; i < count; ++i) {
    AnsiString text = reader.Text16("a field");
    if (i < std::size(fields)) *fields[i] = std::move(text);
  }
  return info;
}

}  // namespace qvp::archive
