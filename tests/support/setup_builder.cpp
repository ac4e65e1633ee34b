#include "support/setup_builder.h"

#include <gtest/gtest.h>

#include "archive/block_writer.h"
#include "archive/crc32.h"
#include "archive/pak.h"
#include "archive/pak_format.h"
#include "base/endian.h"
#include "support/scratch.h"

namespace qvp::test {

void BuildSetup(const AnsiString& path, const std::vector<SetupEntry>& entries) {
  ASSERT_FALSE(StubPath().empty()) << "run with --stub=PATH";
  WriteWholeFile(path, ReadWholeFile(StubPath()));
  if (entries.empty()) return;
  archive::EntryArchiveWriter pak(path, false);
  for (const SetupEntry& e : entries) {
    const int index = pak.AddEntry(e.Name, "", e.Group);
    pak.WriteEntry(index, e.Content.data(), e.Content.size());
  }
  ASSERT_TRUE(pak.WriteDirectory());
}

void FlipStoredByte(const AnsiString& path, int entryIndex) {
  std::uint64_t at = 0;
  {
    archive::TPak pak(path);
    const archive::TPakFile* entry = pak.Entry(entryIndex);
    ASSERT_NE(entry, nullptr);
    if (entry->InBlocks()) {
      // The middle of the block the entry begins in.
      const archive::TPakBlock& block = pak.Blocks()[entry->Block];
      at = block.Offset + block.StoredSize / 2;
    } else {
      at = static_cast<std::uint64_t>(entry->Offset) + 1;
    }
  }
  Buffer bytes = ReadWholeFile(path);
  bytes[static_cast<std::size_t>(at)] ^= 0x10;
  WriteWholeFile(path, bytes);
}

void FlipOrigSizeBit(const AnsiString& path, int entryIndex, int bit) {
  // A table record: name length (2), name, CRC (4), offset (4), compressed size (4), original size (4), group
  // (2).
  // In blocks: the block count (4) and the block records come first; an
  // entry record is name length (2), name, group (2), original size (8),
  // block (4), place (4), CRC (4).
  std::size_t at = 0;
  {
    archive::TPak pak(path);
    ASSERT_NE(pak.Entry(entryIndex), nullptr);
    if (pak.UsesBlocks()) {
      at = ReadWholeFile(path).size() - archive::kPakHeaderSize -
           static_cast<std::uint32_t>(pak.Header().TableOffset);
      // The table's form (raw here), the block count, the data file section, the blocks.
      const std::uint16_t version = pak.Header().Version;
      at += 1 + 4 + (archive::VersionHasDataFiles(version) ? archive::kDataFileSectionSize : 0);
      for (const archive::TPakBlock& block : pak.Blocks()) at += archive::BlockRecordSize(block, version);
      for (int i = 0; i < entryIndex; ++i) at += 2 + pak.Entry(i)->Name.size() + 22;
      at += 2 + pak.Entry(entryIndex)->Name.size() + 2;
    } else {
      at = static_cast<std::size_t>(pak.Header().TableOffset);
      for (int i = 0; i < entryIndex; ++i) at += 2 + pak.Entry(i)->Name.size() + 18;
      at += 2 + pak.Entry(entryIndex)->Name.size() + 12;
    }
  }
  Buffer bytes = ReadWholeFile(path);
  bytes[at + static_cast<std::size_t>(bit / 8)] ^= static_cast<std::uint8_t>(1u << (bit % 8));
  WriteWholeFile(path, bytes);
}

void ForgeCrc(std::uint8_t* bytes, std::size_t size, std::size_t at, std::uint32_t wanted) {
  ASSERT_LE(at + 4, size);
  std::uint32_t table[256];
  std::uint8_t byTop[256];  // the entry whose top byte this is: they are all different
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
    byTop[c >> 24] = static_cast<std::uint8_t>(n);
  }
  std::uint32_t before = 0xFFFFFFFFu;  // the register before the four bytes
  for (std::size_t i = 0; i < at; ++i) before = (before >> 8) ^ table[(before ^ bytes[i]) & 0xFF];
  // Back from the register the CRC wants at the end, through what follows
  // the four bytes, then through four bytes as if they were zero.
  std::uint32_t r = ~wanted;
  const auto back = [&](std::uint8_t byte) {
    const std::uint8_t k = byTop[r >> 24];
    r = ((r ^ table[k]) << 8) | static_cast<std::uint8_t>(k ^ byte);
  };
  for (std::size_t i = size; i > at + 4; --i) back(bytes[i - 1]);
  for (int i = 0; i < 4; ++i) back(0);
  StoreLE32(bytes + at, r ^ before);
}

void ChangeKeepingCrc(std::uint8_t* bytes, std::size_t length) {
  // What the change adds to a CRC is then nothing, whatever comes before or after it.
  const std::uint32_t crc = archive::Crc32Of(bytes, length + 4);
  for (std::size_t i = 0; i < length; ++i) bytes[i] ^= static_cast<std::uint8_t>(0x5A + i);
  ForgeCrc(bytes, length + 4, length, crc);
}

Buffer SetupInfoBytes(const archive::TSetupInfo& info) { return Encoded(archive::EncodeSetupInfo, info); }

Buffer SmallIcon(std::uint32_t colour) {
  Buffer ico;
  ByteWriter w(ico);
  w.U16(0);  // reserved
  w.U16(1);  // an icon
  w.U16(1);  // one image
  const std::uint32_t imageSize = 40 + 16 * 16 * 4 + 16 * 4;
  for (std::uint8_t b : {16, 16, 0, 0}) w.U8(b);  // width, height, colours, reserved
  w.U16(1);
  w.U16(32);
  w.U32(imageSize);
  w.U32(22);
  // The image: a bitmap header of double height (colour and mask), the pixels, the mask.
  w.U32(40);
  w.I32(16);
  w.I32(32);
  w.U16(1);
  w.U16(32);
  for (int i = 0; i < 6; ++i) w.U32(0);
  for (int i = 0; i < 256; ++i) w.U32(colour);
  for (int i = 0; i < 64; ++i) w.U8(0);
  return ico;
}

Buffer LanguageFile(const std::vector<WideString>& lines, const WideString& lineEnd) {
  WideString text;
  for (const WideString& line : lines) text += line + lineEnd;
  Buffer out = {0xFF, 0xFE};
  ByteWriter writer(out);
  for (char16_t c : text) writer.U16(c);
  return out;
}

}  // namespace qvp::test
