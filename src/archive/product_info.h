#pragma once
// What the builder's "version", "publisher" and "url" directives say of the
// product, carried to the setup in the group-0 entry "ProductInfo" (a stub
// that does not know the entry simply never reads it). The setup shows them
// in the system's list of installed programs.
#include "base/byte_reader.h"
#include "base/endian.h"
#include "base/types.h"

namespace qvp::archive {

struct TProductInfo {
  AnsiString Version;
  AnsiString Publisher;
  AnsiString Url;

  bool Empty() const { return Version.empty() && Publisher.empty() && Url.empty(); }
};

constexpr const char* kProductInfoEntry = "ProductInfo";

// A 16-bit count of fields, then each as a record string; fields a reader does
// not know (written by a newer builder) are skipped.
void EncodeProductInfo(ByteWriter& writer, const TProductInfo& info);
// FormatError when the record ends inside a field.
TProductInfo DecodeProductInfo(ByteReader& reader);

}  // namespace qvp::archive
