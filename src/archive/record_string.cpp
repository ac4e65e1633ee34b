/*
 * Writes a text behind its 16-bit length, refusing what that length cannot express.
 */
#include "archive/record_string.h"

#include <string>

#include "base/byte_reader.h"
#include "base/errors.h"

namespace qvp::archive {
namespace {

void CheckLength(const AnsiString& text) {
  if (text.size() > kMaxRecordString)
    throw FormatError("Text of " + std::to_string(text.size()) +
                      " bytes is too long for a record (at most 65535): " + text.substr(0, 40) + "...");
}

}  // namespace

void AppendRecordString(ByteWriter& out, const AnsiString& text) {
  // Checked before anything is written: 65,536 would be cast to 0, leaving the text's bytes to be
  // read as later fields.
  CheckLength(text);
  out.U16(static_cast<std::uint16_t>(text.size()));
  out.Bytes(text.data(), text.size());
}

}  // namespace qvp::archive
