// Archives built byte by byte with damaged tables and entries: every one reads
// as an empty or failed archive, never a crash, an over-read or a huge allocation.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>

#include "archive/block_writer.h"
#include "archive/crc32.h"
#include "archive/pak.h"
#include "base/endian.h"
#include "base/errors.h"
#include "platform/dialogs.h"
#include "support/recording_channel.h"
#include "support/scratch.h"

namespace qvp::archive {
namespace {

using test::ScratchFile;

// One table entry as Build writes it: a 16-bit name length, the name, then these fields in this
// order, which comes to 20 bytes plus the name. The fields are written unchecked, so a test can
// claim anything.
struct Record {
  AnsiString name;
  std::uint32_t crc = 0;
  // Signed and counted from the start of the file, so a negative start can be recorded too.
  std::int32_t offset = 0;
  // Zero marks a raw entry, whose stored length is then taken from origSize.
  std::uint32_t compSize = 0;
  std::uint32_t origSize = 0;
  std::uint16_t group = 0;
};

// Describes an archive to Build. The defaults give a consistent file, and each override falsifies
// one field while the bytes around it stay as they were.
struct Layout {
  Buffer body;                           // bytes before the table (program and stored entries)
  std::vector<Record> records;           // the table
  int fileCount = -1;                    // -1: the number of records
  std::int64_t tableOffset = -1;         // -1: right after the body
  std::uint16_t nameLengthOverride = 0;  // non-zero: the first record's name length field
};

// Writes body, table and a 16-byte trailer, in that order. The trailer holds the ID, a 16-bit 1,
// the entry count, a 32-bit zero and the table offset, so it sits at the very end of the file.
Buffer Build(const Layout& layout) {
  Buffer file = layout.body;
  ByteWriter w(file);
  for (std::size_t i = 0; i < layout.records.size(); ++i) {
    const Record& r = layout.records[i];
    // The override changes the length field alone; the name's real bytes still follow, so the
    // field and the data disagree.
    w.U16(i == 0 && layout.nameLengthOverride ? layout.nameLengthOverride
                                              : static_cast<std::uint16_t>(r.name.size()));
    w.Bytes(r.name.data(), r.name.size());
    w.U32(r.crc);
    w.I32(r.offset);
    w.U32(r.compSize);
    w.U32(r.origSize);
    w.U16(r.group);
  }
  w.Bytes("QVPF", 4);
  w.U16(1);
  w.U16(static_cast<std::uint16_t>(layout.fileCount < 0 ? layout.records.size() : layout.fileCount));
  w.U32(0);
  w.I32(static_cast<std::int32_t>(layout.tableOffset < 0 ? static_cast<std::int64_t>(layout.body.size())
                                                         : layout.tableOffset));
  return file;
}

// Deflates at level 9 into a worst-case buffer. compress2 sets size to the length really used, and
// the resize drops the unused tail, which would otherwise count as stored bytes.
Buffer Compressed(const Buffer& content) {
  uLongf size = ::compressBound(static_cast<uLong>(content.size()));
  Buffer out(size);
  ::compress2(out.data(), &size, content.data(), static_cast<uLong>(content.size()), 9);
  out.resize(size);
  return out;
}

std::uint32_t Crc(const Buffer& data) {
  std::uint32_t crc = 0;
  CalcCRC32(data.data(), data.size(), crc);
  return crc;
}

// A body holding one compressed entry at offset 0, and its record.
Layout OneCompressedEntry(const Buffer& stored, std::uint32_t origSize) {
  Layout layout;
  layout.body = stored;
  // The CRC covers the stored, compressed bytes and not the inflated content. That lets a test
  // damage the stream or misstate origSize and still have a record whose checksum matches.
  layout.records.push_back(
      {"data.bin", Crc(stored), 0, static_cast<std::uint32_t>(stored.size()), origSize, 1});
  return layout;
}

TEST(PakMalformed, FilesWithoutATableReadAsEmpty) {
  struct Case {
    const char* what;
    Buffer bytes;
    bool archive;
    bool damaged;
  };
  Layout shortTable;
  shortTable.records = {{"a", 0, 0, 0, 0, 0}};
  shortTable.fileCount = 3;
  Layout negativeOffset;
  negativeOffset.tableOffset = -5 & 0xFFFFFFFF;
  Layout offsetPastEnd;
  offsetPastEnd.tableOffset = 1000;
  Layout hugeCount;
  hugeCount.fileCount = 65535;
  Layout longName;
  longName.records = {{"abc", 0, 0, 0, 0, 0}};
  longName.nameLengthOverride = 0xFFFF;

  const Case cases[] = {
      {"empty file", {}, false, false},
      {"shorter than a header", test::TextBytes("QVPF"), false, false},
      {"no ID", test::NoiseBytes(200, 5), false, false},
      {"no entries", Build(Layout{}), true, false},
      {"count beyond the table", Build(shortTable), false, true},
      {"negative table offset", Build(negativeOffset), false, true},
      {"table offset past the end", Build(offsetPastEnd), false, true},
      {"65535 entries in no bytes", Build(hugeCount), false, true},
      {"name past the end", Build(longName), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFile file("malformed");
    test::WriteWholeFile(file.Path(), c.bytes);
    TPak pak(file.Path());
    EXPECT_EQ(pak.IsArchive(), c.archive);
    EXPECT_EQ(pak.TableDamaged(), c.damaged);
    EXPECT_EQ(pak.FileCount(), 0);
    std::uint32_t size = 7;
    EXPECT_FALSE(pak.ExtractByName("SetupInfo", 0, size));
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(pak.VerifyEntry(0));
    EXPECT_FALSE(pak.ExtractEntry(-1));
  }
}

TEST(PakMalformed, StoredBytesOutsideTheFileAreAFailedRead) {
  const Buffer stored = test::TextBytes("0123456789");
  // The table has the same length whatever its offsets say.
  Layout probe;
  probe.body = stored;
  probe.records = {{"x", 0, 0, 0, 10, 0}, {"huge", 0, 0, 0, 0, 0}};
  const auto fileLength = static_cast<std::int32_t>(Build(probe).size());
  struct Case {
    const char* what;
    std::int32_t offset;
    bool readable;
  };
  // The record is sound apart from its offset: size and CRC are those of the stored bytes.
  const Case cases[] = {
      {"where the bytes are", 0, true},
      {"negative", -1, false},
      {"the last 10 bytes run 5 past the end", fileLength - 5, false},
      {"the first 10 bytes run one past the end", fileLength - 9, false},
      {"far past the end", 1 << 30, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Layout layout = probe;
    layout.records[0] = {"x", Crc(stored), c.offset, 0, 10, 0};
    // A raw entry that claims 4 GiB - 1 bytes: refused without allocating them.
    layout.records[1] = {"huge", 0, c.offset, 0, 0xFFFFFFFFu - LargeEntryLimit, 0};
    ScratchFile file("outside");
    const Buffer bytes = Build(layout);
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(fileLength));
    test::WriteWholeFile(file.Path(), bytes);
    TPak pak(file.Path());
    ASSERT_EQ(pak.FileCount(), 2);
    EXPECT_EQ(pak.ReadStored(0).has_value(), c.readable);
    EXPECT_EQ(pak.ExtractEntry(0), c.readable ? std::optional<Buffer>(stored) : std::nullopt);
    EXPECT_EQ(pak.VerifyEntry(0), c.readable);
    EXPECT_FALSE(pak.ReadStored(1));
    EXPECT_FALSE(pak.ExtractEntry(1));
    EXPECT_FALSE(pak.VerifyEntry(1));
  }
}

TEST(PakMalformed, InflatedSizeMismatchIsReported) {
  const Buffer content = Buffer(3000, 'z');
  struct Case {
    std::uint32_t origSize;
    const char* text;
  };
  const Case cases[] = {
      {3001, "data.bin\r\rError: DecompSize - 3000 OrigSize - 3001"},
      {2999, "data.bin\r\rError: DecompSize - 3000 OrigSize - 2999"},
      // Far more than any deflate stream of this length can give: measured, not allocated.
      {LargeEntryLimit - 1, "data.bin\r\rError: DecompSize - 3000 OrigSize - 73400319"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.origSize);
    ScratchFile file("mismatch");
    test::WriteWholeFile(file.Path(), Build(OneCompressedEntry(Compressed(content), c.origSize)));
    TPak pak(file.Path());
    test::RecordingChannel channel;
    pak.SetChannel(&channel);
    EXPECT_FALSE(pak.ExtractEntry(0));
    EXPECT_TRUE(pak.VerifyEntry(0)) << "the stored bytes are sound; the stream shows when it is inflated";
    std::uint64_t handed = 0;
    EXPECT_EQ(pak.StreamEntry(0,
                              [&](const std::uint8_t*, std::size_t n) {
                                handed += n;
                                return true;
                              }),
              TPak::StreamOutcome::Damaged);
    EXPECT_LE(handed, c.origSize) << "nothing beyond the recorded size is handed on";
    EXPECT_EQ(channel.Ways(), (std::vector<AnsiString>{"tell", "tell"}));
    ASSERT_EQ(channel.Lines().size(), 2u);
    for (const AnsiString& report : channel.Lines()) EXPECT_EQ(report, AnsiString("Error|") + c.text);
  }
}

TEST(PakMalformed, CompressedEntryClaimingALargeSizeIsDamaged) {
  // Large entries are always stored raw, so no setup holds such a record:
  // it is refused before its stream is read, its claim never allocated.
  const Buffer content = Buffer(3000, 'z');
  const Buffer stored = Compressed(content);
  for (const std::uint32_t origSize : {LargeEntryLimit, 3000u | 0x40000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(origSize);
    ScratchFile file("claim");
    test::WriteWholeFile(file.Path(), Build(OneCompressedEntry(stored, origSize)));
    TPak pak(file.Path());
    test::RecordingChannel channel;
    pak.SetChannel(&channel);
    EXPECT_FALSE(pak.VerifyEntry(0));
    EXPECT_FALSE(pak.ReadStored(0));
    EXPECT_FALSE(pak.ExtractEntry(0));
    EXPECT_EQ(pak.StreamEntry(0, [](const std::uint8_t*, std::size_t) { return true; }),
              TPak::StreamOutcome::Damaged);
    std::uint8_t first = 0;
    EXPECT_FALSE(pak.ReadStoredRange(0, 0, &first, 1));
    EXPECT_TRUE(channel.Messages().empty());
  }
}

TEST(PakMalformed, BrokenStreamWithAMatchingCrcIsRefusedWhenInflated) {
  const Buffer good = Compressed(Buffer(3000, 'q'));
  Buffer corrupt = good;
  corrupt[2] |= 0x06;  // the reserved block type
  Buffer cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
  Buffer notZlib = test::TextBytes("plainly not a zlib stream");
  for (const Buffer* stored : {&corrupt, &cut, &notZlib}) {
    ScratchFile file("corrupt");
    test::WriteWholeFile(file.Path(), Build(OneCompressedEntry(*stored, 3000)));
    TPak pak(file.Path());
    EXPECT_THROW(pak.ExtractEntry(0), FormatError);
    EXPECT_TRUE(pak.VerifyEntry(0)) << "start-up checks the stored bytes only";
    EXPECT_EQ(pak.StreamEntry(0, [](const std::uint8_t*, std::size_t) { return true; }),
              TPak::StreamOutcome::Damaged);
  }
}

}  // namespace
}  // namespace qvp::archive

namespace qvp::archive {
namespace {

// A table whose entries all claim the bytes of one entry that runs through
// thousands of blocks: the exact repeats are verified through that entry,
// its blocks walked once; entries that overlap it without repeating it are
// refused as the table is read. Walked once per entry instead, the check
// alone would take a hundred million steps.
TEST(PakMalformed, EntriesClaimingTheSameBlocksCostOneWalkOfThem) {
  constexpr std::uint32_t kBlocks = 4000;
  constexpr int kEntries = 60000;
  const Buffer content = test::NoiseBytes(kBlocks, 3);
  ScratchFile file("repeats");
  {
    BlockArchiveWriter pak(file.Path(), true);
    for (int i = 0; i < kEntries; ++i) pak.AddEntry("e" + std::to_string(i), 1);
    for (std::uint32_t b = 0; b < kBlocks; ++b) ASSERT_EQ(pak.WriteBlock(RawBlock(&content[b], 1)), b);
    const std::uint32_t whole = Crc32Of(content.data(), kBlocks);
    const std::uint32_t rest = Crc32Of(content.data() + 1, kBlocks - 1);
    for (int i = 0; i < kEntries; ++i) {
      if (i % 2 == 0)
        pak.PlaceEntry(i, 0, 0, kBlocks, whole);  // the first entry, and repeats of it
      else
        pak.PlaceEntry(i, 1, 0, kBlocks - 1, rest);  // inside the first
    }
    ASSERT_TRUE(pak.WriteDirectory());
  }
  TPak pak(file.Path());
  ASSERT_TRUE(pak.IsArchive());
  for (int i = 0; i < kEntries; ++i) {
    EXPECT_EQ(pak.RecordIntact(i), i % 2 == 0) << i;
    EXPECT_EQ(pak.VerifyEntry(i), i % 2 == 0) << i;
  }
  for (int i : {0, 2, kEntries - 2}) EXPECT_EQ(pak.ReadContent(i), content) << i;
  EXPECT_FALSE(pak.ReadContent(1));
}

}  // namespace
}  // namespace qvp::archive
