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
  CheckLength(text);
  out.U16(static_cast<std::uint16_t>(text.size()));
  out.Bytes(text.data(), text.size());
}

AnsiString FileReadString(platform::File& file) {
  std::uint8_t lengthBytes[2];
  ByteReader length(lengthBytes, file.Read(lengthBytes, 2), "File");
  AnsiString text(length.U16("a string length"), '\0');
  if (file.Read(text.data(), text.size()) != text.size()) throw FormatError("File ends inside a string");
  return text;
}

bool FileWriteString(platform::File& file, const AnsiString& text) {
  Buffer encoded;
  ByteWriter writer(encoded);
  AppendRecordString(writer, text);
  return file.Write(encoded.data(), encoded.size()) != encoded.size();
}

}  // namespace qvp::archive
