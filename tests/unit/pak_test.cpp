/*
 * Writes archives with EntryArchiveWriter into scratch files, reads them back with TPak and
 * compares entries, checksums and whole files. A writer goes through a fixed order: AddEntry hands
 * out an index, WriteEntry or WriteEntryFromFile stores bytes under it, and WriteDirectory adds
 * the table once the offsets are known. Round-trip tests share SampleItems, WriteItems and
 * ExpectItems; the damage tests flip bytes in a good copy and expect the reader to refuse exactly
 * what the flip touched. Others call PackEntry or PackContent directly to pin down when content is
 * compressed or kept raw.
 */
#include "archive/pak.h"
#include "archive/block_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>

#include "archive/crc32.h"
#include "base/endian.h"
#include "base/errors.h"
#include "platform/system.h"
#include "support/recording_channel.h"
#include "support/scratch.h"

namespace qvp::archive {
namespace {

using test::ScratchFile;

// One entry to write and later compare; content is the unpacked form, so its size must equal the
// record's OrigSize however the bytes were stored.
struct Item {
  AnsiString name;
  std::uint16_t group;
  Buffer content;
};

// The list's order fixes the indexes that ExpectItems checks. The last item must have content: the
// table-flip test takes the end of that item's stored bytes as the start of the table's check.
std::vector<Item> SampleItems() {
  return {
      {"SetupInfo", 0, test::TextBytes("record")},
      {"CompiledLines", 0, Buffer(5000, 'x')},           // compresses
      {"empty.txt", 1, {}},                              // no stored bytes
      {"bin\\game.dat", 1, test::NoiseBytes(20000, 1)},  // does not compress: raw
      {"readme.txt", 2, test::TextBytes("read me, read me, read me, read me")},
      {"UNINSTALL_data.bin", 0, test::NoiseBytes(1, 2)},
  };
}

// The entry as StreamEntry hands it on, with the largest piece it handed.
struct Streamed {
  TPak::StreamOutcome outcome;
  Buffer content;
  // Stays 0 when no piece is handed over, as for an empty entry.
  std::size_t largestPiece = 0;
};

// The sink copies each piece before returning, so nothing depends on the reader's buffer outliving
// the call. It accepts everything, so a result other than Done comes from the reader and not from
// this sink.
Streamed Stream(TPak& pak, int index) {
  Streamed streamed{};
  streamed.outcome = pak.StreamEntry(index, [&](const std::uint8_t* data, std::size_t n) {
    streamed.content.insert(streamed.content.end(), data, data + n);
    streamed.largestPiece = std::max(streamed.largestPiece, n);
    return true;
  });
  return streamed;
}

// Writes the items as an archive; returns whether every WriteEntry succeeded (empty ones fail).
void WriteItems(EntryArchiveWriter& pak, const std::vector<Item>& items) {
  for (const Item& item : items) {
    const int index = pak.AddEntry(item.name, "", item.group);
    EXPECT_EQ(pak.WriteEntry(index, item.content.data(), item.content.size()), !item.content.empty())
        << item.name;
  }
  // The directory goes last because its records hold the offsets and CRCs that the writes above
  // settle. A failed ASSERT returns from this helper only: Close is then skipped and the calling
  // test goes on.
  ASSERT_TRUE(pak.WriteDirectory());
  pak.Close();
}

// Returns void because the ASSERT macros need it. Items are matched to entries by position, so the
// list must be the one the archive was written from, in the same order.
void ExpectItems(TPak& pak, const std::vector<Item>& items) {
  ASSERT_TRUE(pak.IsArchive());
  ASSERT_EQ(pak.FileCount(), static_cast<int>(items.size()));
  EXPECT_EQ(pak.Header().Version, 2);  // the table carries its check
  for (int i = 0; i < pak.FileCount(); ++i) {
    const Item& item = items[static_cast<std::size_t>(i)];
    const TPakFile& entry = *pak.Entry(i);
    EXPECT_EQ(entry.Name, item.name);
    EXPECT_EQ(entry.Group, item.group);
    EXPECT_EQ(entry.OrigSize, item.content.size());
    auto content = pak.ExtractEntry(i);
    // The same entry is read in one piece and as a stream, and the two must agree. They differ by
    // design for an empty entry: the stream ends as Done with no bytes, while ExtractEntry returns
    // nothing.
    const Streamed streamed = Stream(pak, i);
    EXPECT_EQ(streamed.outcome, TPak::StreamOutcome::Done) << item.name;
    EXPECT_EQ(streamed.content, item.content) << item.name;
    // An empty entry has no stored bytes to place or check, so its offset and CRC stay 0 and
    // VerifyEntry answers false although nothing is damaged.
    if (item.content.empty()) {
      EXPECT_FALSE(content) << item.name;
      EXPECT_FALSE(pak.VerifyEntry(i));
      EXPECT_EQ(entry.Offset, 0);
      EXPECT_EQ(entry.CRC, 0u);
    } else {
      ASSERT_TRUE(content) << item.name;
      EXPECT_EQ(*content, item.content) << item.name;
      EXPECT_TRUE(pak.VerifyEntry(i)) << item.name;
      const auto packed = pak.ReadPackedEntry(i);
      ASSERT_TRUE(packed) << item.name;
      // The packed form is what lies in the file: fewer than 5000 bytes for the run of x, but all
      // 20000 for the noise, which is kept raw.
      EXPECT_EQ(packed->Stored.size(), entry.StoredLength()) << item.name;
      EXPECT_EQ(packed->CRC, entry.CRC) << item.name;
    }
  }
}

TEST(Pak, CreateModeRoundTrip) {
  ScratchFile file("create");
  {
    // The inner block ends the writer's life before TPak opens the same path.
    EntryArchiveWriter pak(file.Path(), true);
    WriteItems(pak, SampleItems());
  }
  TPak pak(file.Path());
  ExpectItems(pak, SampleItems());
  EXPECT_EQ(pak.Header().ArchiveStart, 0u);
  EXPECT_EQ(pak.Entry(0)->Offset, 0);  // the first entry starts the file
}

TEST(Pak, AppendModeOnTheStubRoundTrip) {
  ASSERT_FALSE(test::StubPath().empty()) << "run with --stub=PATH";
  const Buffer stub = test::ReadWholeFile(test::StubPath());
  // An empty stub would make the offsets below 0, the same as in create mode, and the test would
  // no longer tell the two modes apart.
  ASSERT_GT(stub.size(), 1000u);
  ScratchFile file("append");
  // The writer appends to a scratch copy, so the stub itself stays as it was for other tests.
  test::WriteWholeFile(file.Path(), stub);
  {
    EntryArchiveWriter pak(file.Path(), false);
    WriteItems(pak, SampleItems());
  }
  TPak pak(file.Path());
  ExpectItems(pak, SampleItems());
  EXPECT_EQ(pak.Header().ArchiveStart, stub.size());
  // Offsets count from the start of the file, not from ArchiveStart: the first entry sits at
  // stub.size(), not at 0.
  EXPECT_EQ(pak.Entry(0)->Offset, static_cast<std::int32_t>(stub.size()));
  const Buffer written = test::ReadWholeFile(file.Path());
  // Only the first stub.size() bytes are compared; what follows them is the archive.
  EXPECT_TRUE(std::equal(stub.begin(), stub.end(), written.begin())) << "the program part changed";
}

TEST(Pak, StoredFormIsTheSmallerOfRawAndCompressed) {
  ScratchFile file("choice");
  EntryArchiveWriter pak(file.Path(), true);
  const Buffer noise = test::NoiseBytes(4096, 3);
  const Buffer text(4096, 'a');
  const int raw = pak.AddEntry("noise", "", 0);
  auto rawStored = pak.PackEntry(raw, noise.data(), noise.size());
  ASSERT_TRUE(rawStored);
  // A CompSize of 0 marks an entry as stored raw; its length is then OrigSize.
  EXPECT_EQ(pak.Entry(raw)->CompSize, 0u);
  EXPECT_EQ(*rawStored, noise);
  std::uint32_t crc = 0;
  CalcCRC32(noise.data(), noise.size(), crc);
  EXPECT_EQ(pak.Entry(raw)->CRC, crc);

  const int packed = pak.AddEntry("text", "", 0);
  auto packedStored = pak.PackEntry(packed, text.data(), text.size());
  ASSERT_TRUE(packedStored);
  EXPECT_EQ(pak.Entry(packed)->CompSize, packedStored->size());
  EXPECT_LT(packedStored->size(), text.size());
  EXPECT_EQ((*packedStored)[0], 0x78);  // the zlib wrapper
  // crc still holds the checksum of the noise here. The match below therefore also needs CalcCRC32
  // to start afresh instead of carrying on from the value passed in.
  CalcCRC32(packedStored->data(), packedStored->size(), crc);
  EXPECT_EQ(pak.Entry(packed)->CRC, crc) << "the CRC covers the compressed bytes";

  // Noise followed by zeros: find the length at which compression exactly breaks even.
  bool found = false;
  // Each added zero makes the raw form one byte longer but the compressed form hardly grows, so
  // the compressed length, at first above the raw one, is met on the way up.
  for (std::size_t zeros = 0; zeros < 256 && !found; ++zeros) {
    Buffer data = test::NoiseBytes(1000, 4);
    data.resize(1000 + zeros, 0);
    const int index = pak.AddEntry("even", "", 0);
    auto stored = pak.PackEntry(index, data.data(), data.size());
    ASSERT_TRUE(stored);
    // Equality can only come from the compressed form, since a raw entry would record 0 and the
    // data is at least 1000 bytes long.
    if (pak.Entry(index)->CompSize == data.size()) found = true;
  }
  EXPECT_TRUE(found) << "an exactly break-even entry stays compressed";
}

TEST(Pak, PackingGivesUpOnlyWhenTheProbeDoesNotPack) {
  // Text-like bytes that pack well, of lengths around the probe's end: the
  // whole content is packed, into one zlib stream that gives it back, no
  // longer than zlib's own level 9 makes it (on this text; neither packer
  // promises it on every input).
  const auto text = [](std::size_t size) {
    Buffer data(size);
    std::uint32_t state = 7;
    for (std::size_t i = 0; i < size; ++i) {
      // A fixed generator gives the same text on every run; the unsigned product wraps at 32 bits
      // by definition. From state 7 the first step gives 3429651764, whose upper half is 52332,
      // and 52332 % 13 is 7, the letter s. The modulus 13 is the string's length, so its closing
      // zero byte is not picked.
      state = state * 1103515245u + 12345u;
      data[i] = static_cast<std::uint8_t>("etaoin shrdlu"[(state >> 16) % 13]);
    }
    return data;
  };
  // One byte short of the probe, exactly the probe, one byte past it, and several probes with an
  // odd remainder: the places where a probe and the rest of the content could be joined wrongly.
  for (const std::size_t size : {ProbeSize - 1, ProbeSize, ProbeSize + 1, 3 * ProbeSize + 17}) {
    SCOPED_TRACE(size);
    const Buffer data = text(size);
    const PackedEntry packed = PackContent(data.data(), data.size());
    // compress2 reads expectedSize as the room available and overwrites it with the length
    // produced, so after the call it is the level 9 length to compare against.
    uLongf expectedSize = ::compressBound(static_cast<uLong>(size));
    Buffer expected(expectedSize);
    ASSERT_EQ(::compress2(expected.data(), &expectedSize, data.data(), static_cast<uLong>(size), 9), Z_OK);
    EXPECT_NE(packed.CompSize, 0u);
    EXPECT_EQ(packed.CompSize, packed.Stored.size());
    EXPECT_LE(packed.CompSize, expectedSize);
    // The buffer has room for exactly the original length: a stream that gives more makes
    // uncompress fail, and one that gives less shows in inflatedSize.
    Buffer inflated(size);
    uLongf inflatedSize = static_cast<uLongf>(size);
    ASSERT_EQ(::uncompress(inflated.data(), &inflatedSize, packed.Stored.data(), packed.CompSize), Z_OK);
    EXPECT_EQ(inflatedSize, size);
    EXPECT_TRUE(inflated == data);
    std::uint32_t crc = 0;
    CalcCRC32(packed.Stored.data(), packed.Stored.size(), crc);
    EXPECT_EQ(packed.CRC, crc) << "the CRC is taken over the stored bytes";
  }
  // Nothing to pack in the probe: stored raw, even though zeros follow it.
  Buffer mixed = test::NoiseBytes(ProbeSize, 5);
  // One third noise and two thirds zeros would shrink well as a whole, so a raw result shows that
  // the first ProbeSize bytes alone decide.
  mixed.resize(3 * ProbeSize, 0);
  const PackedEntry raw = PackContent(mixed.data(), mixed.size());
  EXPECT_EQ(raw.CompSize, 0u);
  EXPECT_TRUE(raw.Stored == mixed);
  // Zeros first: the probe packs, and so does the rest.
  std::reverse(mixed.begin(), mixed.end());
  EXPECT_NE(PackContent(mixed.data(), mixed.size()).CompSize, 0u);
}

TEST(Pak, EmptyEntryStoresNothing) {
  ScratchFile file("empty");
  EntryArchiveWriter pak(file.Path(), true);
  const int index = pak.AddEntry("empty", "", 0);
  // A null pointer is allowed along with length 0. Both calls report false, and the record must
  // keep its zeros.
  EXPECT_FALSE(pak.PackEntry(index, nullptr, 0));
  EXPECT_FALSE(pak.WriteEntry(index, nullptr, 0));
  const TPakFile& entry = *pak.Entry(index);
  EXPECT_EQ(entry.Offset, 0);
  EXPECT_EQ(entry.CRC, 0u);
  EXPECT_EQ(entry.CompSize, 0u);
  EXPECT_EQ(entry.StoredLength(), 0u);
}

TEST(Pak, LargeEntryThreshold) {
  struct Case {
    std::uint32_t size;
    bool raw;
  };
  // The two sizes differ by one byte, and zeros compress extremely well, so only the size can be
  // the reason that the first is stored raw.
  for (const Case c : {Case{LargeEntryLimit, true}, Case{LargeEntryLimit - 1, false}}) {
    SCOPED_TRACE(c.size);
    ScratchFile source("large-source");
    ScratchFile file("large");
    test::WriteZeroFile(source.Path(), c.size);
    {
      EntryArchiveWriter pak(file.Path(), true);
      // The second argument names the source file, which WriteEntryFromFile later finds through
      // the index.
      const int index = pak.AddEntry("big.dat", source.Path(), 3);
      ASSERT_TRUE(pak.WriteEntryFromFile(index));
      ASSERT_TRUE(pak.WriteDirectory());
    }
    TPak pak(file.Path());
    const TPakFile& entry = *pak.Entry(0);
    EXPECT_EQ(entry.OrigSize, c.size);
    EXPECT_TRUE(pak.VerifyEntry(0));
    if (c.raw) {
      EXPECT_EQ(entry.CompSize, 0u);
      std::uint32_t crc = 0;
      ASSERT_TRUE(CalcCRC32(Buffer(c.size).data(), c.size, crc));
      EXPECT_EQ(entry.CRC, crc) << "large entries carry the CRC of their bytes";
      // Filled with ones so that a zero afterwards proves the read wrote into the buffer.
      std::uint8_t tail[4] = {1, 1, 1, 1};
      EXPECT_TRUE(pak.ReadStoredRange(0, c.size - 4, tail, 4));
      EXPECT_EQ(tail[3], 0);
      // Four bytes from c.size - 3 would end at c.size + 1, one past the entry. The range is
      // refused whole and not cut short.
      EXPECT_FALSE(pak.ReadStoredRange(0, c.size - 3, tail, 4));
    } else {
      EXPECT_NE(entry.CompSize, 0u);
      EXPECT_NE(entry.CRC, 0u);
      auto content = pak.ExtractEntry(0);
      ASSERT_TRUE(content);
      EXPECT_EQ(content->size(), c.size);
    }
  }
}

class PakLookup : public ::testing::Test {
 protected:
  // Runs before each test of the fixture, so each one gets a new archive. The tests rely on the
  // order below: group 1 holds indexes 1, 3, 4 and 6, and a.txt at 1 and A.TXT at 4 are equal when
  // case is ignored.
  void SetUp() override {
    EntryArchiveWriter pak(file_.Path(), true);
    WriteItems(pak, {
                        {"SetupInfo", 0, test::TextBytes("group zero")},
                        {"a.txt", 1, test::TextBytes("a1")},
                        {"SetupInfo", 3, test::TextBytes("group three")},
                        {"b.txt", 1, test::TextBytes("b1")},
                        {"A.TXT", 1, test::TextBytes("second a1")},
                        {"c.txt", 2, test::TextBytes("c2")},
                        {"empty", 1, {}},
                    });
  }
  ScratchFile file_{"lookup"};
};

TEST_F(PakLookup, NamesMatchWithoutCaseAndPerGroup) {
  TPak pak(file_.Path());
  // Starts at a value no entry has, so a size that is not set shows up.
  std::uint32_t size = 99;
  auto zero = pak.ExtractByName("setupinfo", 0, size);
  ASSERT_TRUE(zero);
  EXPECT_EQ(*zero, test::TextBytes("group zero"));
  EXPECT_EQ(size, 10u);
  auto three = pak.ExtractByName("SETUPINFO", 3, size);
  ASSERT_TRUE(three);
  EXPECT_EQ(*three, test::TextBytes("group three"));
  auto first = pak.ExtractByName("a.txt", 1, size);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, test::TextBytes("a1")) << "the first of two equal names wins";
  EXPECT_FALSE(pak.ExtractByName("setupinfo", 1, size));
  // size held 2 from the previous hit, so 0 proves that a miss resets it.
  EXPECT_EQ(size, 0u);
  // The name exists in group 1, but an entry without content gives the same answer as a missing
  // one.
  EXPECT_FALSE(pak.ExtractByName("empty", 1, size));
  EXPECT_EQ(size, 0u);
}

TEST_F(PakLookup, CountsByGroup) {
  TPak pak(file_.Path());
  // Entries in group 0 are left out: of the seven items only the first SetupInfo is in it. The
  // empty entry counts, here and in group 1.
  EXPECT_EQ(pak.CountGroupedEntries(), 6);
  EXPECT_EQ(pak.CountInGroup(1), 4);
  EXPECT_EQ(pak.CountInGroup(9), 0);
}

TEST_F(PakLookup, ForEachSurvivesExtractionInsideTheWalk) {
  TPak pak(file_.Path());
  std::vector<int> indexes;
  pak.ForEachInGroup(1, [&](int index) {
    indexes.push_back(index);
    pak.ExtractEntry(index);  // extraction leaves the walk's cursor alone
  });
  // The walk goes in table order and includes index 6, the empty entry, for which extraction
  // returns nothing.
  EXPECT_EQ(indexes, (std::vector<int>{1, 3, 4, 6}));
  pak.ForEachInGroup(1, nullptr);  // no callback: nothing to call, and no crash
}

TEST_F(PakLookup, IndexWalkEndsAtTheGroupsLastEntry) {
  TPak pak(file_.Path());
  int index = -1;
  EXPECT_TRUE(pak.FirstIndexInGroup(3, index));
  EXPECT_EQ(index, 2);
  // The index passed in is the position of the walk: the search goes on after entry 2, and none of
  // entries 3 to 6 is in group 3.
  EXPECT_FALSE(pak.NextIndexInGroup(3, index));
  EXPECT_FALSE(pak.FirstIndexInGroup(7, index));
}

// The table as written, byte for byte, against a layout put together here
// from the format alone (zlib's CRC, bytes written by hand): reader and
// writer now share their encoding, so a round trip alone could not tell.
TEST(Pak, WrittenTableMatchesTheFormatByteForByte) {
  struct Entry {
    AnsiString name;
    std::uint16_t group;
    std::string content;  // stored raw: too short for deflate to pay
  };
  auto crc = [](const std::string& bytes) {
    return static_cast<std::uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
  };
  // Lowest byte first: 258 in two bytes becomes 02 01.
  auto le = [](std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  // A record is the name's length in two bytes, the name, and 18 bytes of fixed fields: 25 bytes
  // for a.txt. The order of the calls is the order in the file.
  auto record = [&](const AnsiString& name, std::uint32_t c, std::uint32_t offset, std::uint32_t comp,
                    std::uint32_t orig, std::uint16_t group) {
    std::string r;
    le(r, name.size(), 2);
    r += name;
    le(r, c, 4);
    le(r, offset, 4);
    le(r, comp, 4);
    le(r, orig, 4);
    le(r, group, 2);
    return r;
  };
  // No entries, so that the table holds just the check's record; two entries with different
  // offsets; and the longest name that a two-byte length can hold.
  const std::vector<std::vector<Entry>> archives = {
      {},
      {{"a.txt", 3, "x"}, {"b", 0, "yz"}},
      {{AnsiString(65535, 'n'), 1, "q"}},
  };
  for (const auto& entries : archives) {
    SCOPED_TRACE(entries.size());
    ScratchFile file("bytes");
    {
      EntryArchiveWriter pak(file.Path(), true);
      for (const Entry& e : entries) {
        const int index = pak.AddEntry(e.name, "", e.group);
        ASSERT_TRUE(
            pak.WriteEntry(index, reinterpret_cast<const std::uint8_t*>(e.content.data()), e.content.size()));
      }
      ASSERT_TRUE(pak.WriteDirectory());
    }
    std::string expected, records;
    std::vector<std::uint32_t> recordCrcs;
    for (const Entry& e : entries) {
      // Must come before the content is appended, because expected.size() is the entry's offset
      // only until then: x gets 0 and yz gets 1.
      const std::string r = record(e.name, crc(e.content), static_cast<std::uint32_t>(expected.size()), 0,
                                   static_cast<std::uint32_t>(e.content.size()), e.group);
      expected += e.content;
      recordCrcs.push_back(crc(r));
      records += r;
    }
    const auto end = static_cast<std::uint32_t>(expected.size());
    // One CRC for each record and one for the header, four bytes apiece: 12 bytes for two entries.
    const auto checkSize = static_cast<std::uint32_t>(4 * (entries.size() + 1));
    std::string header = "QVPF";
    le(header, 2, 2);
    le(header, entries.size(), 2);
    le(header, 0, 4);
    // The table starts after the contents and the check. With x and yz stored, end is 3 and the
    // check takes 12 bytes, so the offset is 15.
    le(header, end + checkSize, 4);
    std::string check;
    for (std::uint32_t c : recordCrcs) le(check, c, 4);
    // The header has to be complete by now, table offset included, since its CRC goes into the
    // check.
    le(check, crc(header), 4);
    // The check's own record follows the counted ones and is not in the header's count. Its CRC
    // covers the check, which in turn covers the other records and the header.
    expected += check + records + record("TableCheck", crc(check), end, 0, checkSize, 0) + header;
    EXPECT_EQ(test::TextOf(test::ReadWholeFile(file.Path())), expected);
    TPak read(file.Path());
    EXPECT_TRUE(read.IsArchive());
    EXPECT_EQ(read.FileCount(), static_cast<int>(entries.size()));
  }
}

TEST(Pak, AFlippedStoredByteFailsSilently) {
  ScratchFile file("flip");
  const auto items = SampleItems();
  {
    EntryArchiveWriter pak(file.Path(), true);
    WriteItems(pak, items);
  }
  const Buffer good = test::ReadWholeFile(file.Path());
  test::RecordingChannel channel;
  TPak reference(file.Path());
  for (int i = 0; i < reference.FileCount(); ++i) {
    const TPakFile entry = *reference.Entry(i);
    // An empty entry has no byte to flip, and StoredLength() - 1 would wrap around to a huge
    // position.
    if (entry.StoredLength() == 0) continue;
    // First, middle and last stored byte; for the one-byte entry all three are position 0.
    for (std::uint64_t at : {std::uint64_t{0}, entry.StoredLength() / 2, entry.StoredLength() - 1}) {
      ScratchFile bad("flipped");
      Buffer bytes = good;
      bytes[static_cast<std::size_t>(entry.Offset) + at] ^= 0x01;
      test::WriteWholeFile(bad.Path(), bytes);
      TPak pak(bad.Path());
      pak.SetChannel(&channel);
      EXPECT_FALSE(pak.VerifyEntry(i)) << entry.Name << " @" << at;
      EXPECT_FALSE(pak.ExtractEntry(i)) << entry.Name << " @" << at;
      EXPECT_EQ(Stream(pak, i).outcome, TPak::StreamOutcome::Damaged) << entry.Name << " @" << at;
      EXPECT_FALSE(pak.ReadPackedEntry(i)) << entry.Name << " @" << at;
      for (int other = 0; other < pak.FileCount(); ++other) {
        // Empty entries are skipped because VerifyEntry is false for them even in a sound archive.
        if (other != i && pak.Entry(other)->OrigSize > 0) {
          EXPECT_TRUE(pak.VerifyEntry(other));
        }
      }
    }
  }
  EXPECT_TRUE(channel.Messages().empty());
}

// The entry CRCs cover stored bytes only; the table's check covers the rest.
// One flipped bit anywhere from the check's stored bytes to the header
// refuses the archive or exactly the entry whose record holds it.
TEST(Pak, AFlippedTableBitRefusesItsRecordOrTheArchive) {
  ScratchFile file("table");
  const auto items = SampleItems();
  {
    EntryArchiveWriter pak(file.Path(), true);
    WriteItems(pak, items);
  }
  const Buffer good = test::ReadWholeFile(file.Path());
  std::size_t checkStart = 0, tableStart = 0;
  std::vector<std::size_t> recordEnds;  // where each record ends, in file positions
  {
    TPak pak(file.Path());
    ASSERT_TRUE(pak.IsArchive());
    const TPakFile& last = *pak.Entry(pak.FileCount() - 1);
    // Works because the last sample item has stored bytes; an empty entry's offset is 0 and would
    // point to the start of the file.
    checkStart = static_cast<std::size_t>(last.Offset) + last.StoredLength();
    tableStart = static_cast<std::size_t>(pak.Header().TableOffset);
    std::size_t at = tableStart;
    // Each record takes 2 bytes of length, the name and 18 bytes of fields, so SetupInfo takes 29.
    // The push also moves the position on to the next record.
    for (const TPakFile& e : pak.Entries()) recordEnds.push_back(at += 2 + e.Name.size() + 18);
  }
  int archiveRefused = 0;
  for (std::size_t at = checkStart; at < good.size(); ++at) {
    for (int bit : {0, 5}) {
      Buffer bytes = good;
      bytes[at] ^= static_cast<std::uint8_t>(1u << bit);
      ScratchFile bad("flipped");
      test::WriteWholeFile(bad.Path(), bytes);
      TPak pak(bad.Path());
      // Finds the first record that ends after this byte. With a first record of 29 bytes, byte 28
      // of the table gives 0 and byte 29 gives 1. Bytes before the table also give 0, hence the
      // test against tableStart; a result equal to the number of records means the check's record
      // or the header.
      const auto record = std::upper_bound(recordEnds.begin(), recordEnds.end(), at) - recordEnds.begin();
      const bool inARecord = at >= tableStart && record < static_cast<std::ptrdiff_t>(recordEnds.size());
      // A flip inside a record may also cost the whole archive. A name length of 9 turned into 8,
      // for example, shifts the fields that follow, so both outcomes are accepted here.
      if (!inARecord || !pak.IsArchive()) {
        // The check, the check's own record and the header leave no record to trust.
        EXPECT_FALSE(pak.IsArchive()) << "byte " << at << " bit " << bit;
        EXPECT_EQ(pak.FileCount(), 0);
        ++archiveRefused;
        continue;
      }
      for (int i = 0; i < pak.FileCount(); ++i) {
        const bool damaged = i == record;
        // With the archive still accepted, the damage must stay within the one record and leave
        // its neighbours usable.
        EXPECT_EQ(pak.RecordIntact(i), !damaged) << "byte " << at << " bit " << bit << " entry " << i;
        if (damaged) {
          EXPECT_FALSE(pak.VerifyEntry(i));
          EXPECT_FALSE(pak.ExtractEntry(i));
        }
      }
    }
  }
  EXPECT_GT(archiveRefused, 0);
}

// The check rides beyond the header's count: a table of 65535 entries keeps it.
TEST(Pak, AFullTableKeepsItsCheck) {
  ScratchFile file("full");
  {
    EntryArchiveWriter pak(file.Path(), true);
    for (std::size_t i = 0; i < kMaxPakEntries; ++i) pak.AddEntry("e" + std::to_string(i), "", 1);
    // The refused entry must leave the table as it was: the directory is written afterwards and
    // still has 65535 entries.
    EXPECT_THROW(pak.AddEntry("one more", "", 1), FormatError);
    ASSERT_TRUE(pak.WriteDirectory());
  }
  TPak pak(file.Path());
  ASSERT_TRUE(pak.IsArchive());
  EXPECT_EQ(pak.Header().FileCount, 65535);
  ASSERT_EQ(pak.FileCount(), 65535);
  EXPECT_EQ(pak.Entry(65534)->Name, "e65534");
  EXPECT_TRUE(pak.RecordIntact(65534));
  // The check's record carries group 0 while the entries here are all in group 1, so it would show
  // up in this count if it were read as an entry.
  EXPECT_EQ(pak.CountInGroup(0), 0) << "the check is no entry";
}

TEST(Pak, AnUnknownVersionIsNoArchive) {
  ScratchFile file("version");
  {
    EntryArchiveWriter pak(file.Path(), true);
    WriteItems(pak, SampleItems());
  }
  Buffer bytes = test::ReadWholeFile(file.Path());
  // The header is the last 16 bytes of the file, and the version follows its 4-byte ID, which puts
  // it 12 bytes before the end.
  StoreLE16(bytes.data() + bytes.size() - 12, 3);
  test::WriteWholeFile(file.Path(), bytes);
  TPak pak(file.Path());
  EXPECT_FALSE(pak.IsArchive());
  // The file is told apart from one with no archive at all: it is reported as damaged.
  EXPECT_TRUE(pak.TableDamaged());
}

// Entries go out through bounded buffers, whatever their size, and a sink
// that refuses stops the stream at once.
TEST(Pak, StreamingHandsOnBoundedPieces) {
  // Three full chunks and 5 bytes more, so the content needs at least four pieces and does not end
  // on a chunk boundary.
  Buffer compressible(3 * kStreamChunk + 5, 'c');
  // Marks each 4096-byte stretch with its number, so that pieces lost or swapped would change the
  // content: the byte at 8192 becomes 2.
  for (std::size_t i = 0; i < compressible.size(); i += 4096)
    compressible[i] = static_cast<std::uint8_t>(i >> 12);
  const std::vector<Item> items = {{"packed.bin", 1, compressible},
                                   {"raw.bin", 1, test::NoiseBytes(2 * kStreamChunk + 3, 9)}};
  ScratchFile file("stream");
  {
    EntryArchiveWriter pak(file.Path(), true);
    WriteItems(pak, items);
  }
  TPak pak(file.Path());
  // Makes sure that both ways of reading are covered, the inflating one and the raw one.
  ASSERT_NE(pak.Entry(0)->CompSize, 0u);
  ASSERT_EQ(pak.Entry(1)->CompSize, 0u);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(items[static_cast<std::size_t>(i)].name);
    const Streamed streamed = Stream(pak, i);
    EXPECT_EQ(streamed.outcome, TPak::StreamOutcome::Done);
    EXPECT_TRUE(streamed.content == items[static_cast<std::size_t>(i)].content);
    EXPECT_LE(streamed.largestPiece, kStreamChunk);
    int calls = 0;
    // Refuses the first piece and would accept later ones, so a count of 1 proves that the stream
    // stopped at the refusal.
    EXPECT_EQ(pak.StreamEntry(i, [&](const std::uint8_t*, std::size_t) { return ++calls > 1; }),
              TPak::StreamOutcome::SinkFailed);
    EXPECT_EQ(calls, 1);
  }
}

TEST(Pak, LoadWholeFileOfAMissingFileRaises) {
  std::uint32_t size = 0;
  EXPECT_THROW(LoadWholeFile(platform::TempFolder() + "qvptest-no-such-file.bin", size), IoError);
  ScratchFile file("source");
  EntryArchiveWriter pak(file.Path(), true);
  const int index = pak.AddEntry("missing", platform::TempFolder() + "qvptest-no-such-file.bin", 1);
  // AddEntry takes the path without complaint; the missing file comes to light only when its
  // content is to be written.
  EXPECT_THROW(pak.WriteEntryFromFile(index), IoError);
}

}  // namespace
}  // namespace qvp::archive
