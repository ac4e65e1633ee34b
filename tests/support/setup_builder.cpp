#include "support/setup_builder.h"

#include <gtest/gtest.h>

#include "archive/pak.h"
#include "base/endian.h"
#include "support/scratch.h"

namespace qvp::test {

void BuildSetup(const AnsiString& path, const std::vector<SetupEntry>& entries) {
  ASSERT_FALSE(StubPath().empty()) << "run with --stub=PATH";
  WriteWholeFile(path, ReadWholeFile(StubPath()));
  if (entries.empty()) return;
  archive::TPak pak(path, true, false);
  for (const SetupEntry& e : entries) {
    const int index = pak.AddEntry(e.Name, "", e.Group);
    pak.WriteEntry(index, e.Content.data(), e.Content.size());
  }
  ASSERT_TRUE(pak.WriteDirectory());
}

void FlipStoredByte(const AnsiString& path, int entryIndex) {
  std::int32_t offset = 0;
  {
    archive::TPak pak(path, false, false);
    ASSERT_NE(pak.Entry(entryIndex), nullptr);
    offset = pak.Entry(entryIndex)->Offset;
  }
  Buffer bytes = ReadWholeFile(path);
  bytes[static_cast<std::size_t>(offset) + 1] ^= 0x10;
  WriteWholeFile(path, bytes);
}

Buffer SetupInfoBytes(const archive::TSetupInfo& info) { return archive::EncodeSetupInfo(info); }

Buffer LanguageFile(const std::vector<WideString>& lines, const WideString& lineEnd) {
  WideString text;
  for (const WideString& line : lines) text += line + lineEnd;
  Buffer out = {0xFF, 0xFE};
  ByteWriter writer(out);
  for (char16_t c : text) writer.U16(c);
  return out;
}

}  // namespace qvp::test
