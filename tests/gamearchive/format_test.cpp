// The stored pieces of a game archive: records, footer, trailer forms, masking and the table.
#include <gtest/gtest.h>

#include <functional>

#include "base/errors.h"
#include "gamearchive/format.h"
#include "gamearchive/game_archive_fixture.h"
#include "gamearchive/layout.h"
#include "gamearchive/side_file.h"
#include "support/scratch.h"

namespace qvp::gamearchive {
namespace {

TEST(Trailer, EveryFormReadsAsWritten) {
  // The two carries fields separate an empty value from a missing one: an empty legacy password is
  // carried, while a file without a trailer has the same empty text and carries nothing.
  struct Case {
    const char* what;
    Buffer trailer;
    TrailerForm form;
    std::size_t length;
    bool carriesPassword;
    AnsiString password;
    bool carriesOfficial;
    bool official;
  };
  // A legacy trailer is 4 + 9 = 13 bytes whatever the password. A current one has 6 bytes in
  // front, 8 for tag, keys and length, then the password and, with the default tag, one flag byte:
  // nine letters give 6 + 8 + 9 + 1 = 24. EIH1 ends without the flag, so official reads false
  // although true was asked for. An unknown tag still has its length counted, but neither password
  // nor flag is taken from it.
  const Case cases[] = {
      {"none", {}, TrailerForm::None, 0, false, "", false, false},
      {"legacy, nine letters", test::LegacyTrailer("Abc123xyz"), TrailerForm::Legacy, 13, true, "Abc123xyz",
       false, false},
      {"legacy, ends at a dash", test::LegacyTrailer("ab-cd"), TrailerForm::Legacy, 13, true, "ab", false,
       false},
      {"legacy, empty", test::LegacyTrailer(""), TrailerForm::Legacy, 13, true, "", false, false},
      {"current, official", test::CurrentTrailer("pass word", true, 2, 6), TrailerForm::Current, 6 + 9 + 9,
       true, "pass word", true, true},
      {"current, empty password", test::CurrentTrailer("", false, 5, 4), TrailerForm::Current, 6 + 9, true,
       "", true, false},
      {"current EIH1 has no flag", test::CurrentTrailer("pw", true, 3, 3, "EIH1"), TrailerForm::Current,
       6 + 8 + 2, true, "pw", true, false},
      {"current, 41 characters", test::CurrentTrailer(AnsiString(41, 'k'), false, 6, 2), TrailerForm::Current,
       56, true, AnsiString(41, 'k'), true, false},
      {"current, unknown tag", test::CurrentTrailer("pw", true, 3, 3, "ABC1"), TrailerForm::Current,
       6 + 8 + 2, false, "", false, false},
      // 42 characters put the block 57 bytes from the end, outside the window.
      {"current, 42 characters", test::CurrentTrailer(AnsiString(42, 'k'), false, 6, 2), TrailerForm::None, 0,
       false, "", false, false},
  };
  for (const Case& c : cases) {
    Buffer file(64, 0x11);  // what lies before the trailer
    file.insert(file.end(), c.trailer.begin(), c.trailer.end());
    // The decoder is given only the end of the file, as much as its window holds, so it must find
    // the trailer by looking back from the last byte.
    const std::size_t tail = file.size() < kTrailerTailBytes ? file.size() : kTrailerTailBytes;
    const Trailer t = DecodeTrailer(file.data() + file.size() - tail, tail);
    EXPECT_EQ(t.Form, c.form) << c.what;
    EXPECT_EQ(t.Length, c.length) << c.what;
    EXPECT_FALSE(t.Damaged) << c.what;
    EXPECT_EQ(t.CarriesPassword, c.carriesPassword) << c.what;
    EXPECT_EQ(t.Password, c.password) << c.what;
    EXPECT_EQ(t.CarriesOfficial, c.carriesOfficial) << c.what;
    EXPECT_EQ(t.Official, c.official) << c.what;
  }
}

TEST(Trailer, WriterOutputIsReadByTheOwnReader) {
  // The keys always add up to 8, giving the pairs 2/6, 3/5, 4/4, 5/3 and 6/2, and the official
  // flag is set for the even ones. The comparison is byte for byte with the fixture's own encoder.
  for (std::uint8_t k1 = 2; k1 <= 6; ++k1) {
    Buffer trailer;
    EncodeTrailer("MyPass", k1 % 2 == 0, k1, static_cast<std::uint8_t>(8 - k1), trailer);
    EXPECT_EQ(trailer, test::CurrentTrailer("MyPass", k1 % 2 == 0, k1, static_cast<std::uint8_t>(8 - k1)));
  }
}

TEST(Trailer, KeyWithoutDigitsOrCutTailIsDamaged) {
  Buffer keyZero = test::CurrentTrailer("", false, 3, 3);
  // Bytes 0 to 5 are the mark and a 16-bit number, 6 to 9 the tag, 10 and 11 the keys, 12 and 13
  // the length. A key without digits counts as damage even when the password is empty.
  keyZero[10] = 0;  // Key1: sin 0 gives no digits
  Buffer cut = test::CurrentTrailer("abcdef", true, 3, 3);
  // Only six password bytes and the flag follow the length field, far fewer than the 60 now
  // claimed.
  cut[12] = 60;  // the length runs past the end
  for (const Buffer& trailer : {keyZero, cut}) {
    Buffer file(30, 0);
    file.insert(file.end(), trailer.begin(), trailer.end());
    EXPECT_TRUE(DecodeTrailer(file.data(), file.size()).Damaged);
  }
}

TEST(Record, RoundTripsAndRefusesOverlongNames) {
  TPakSystemEntry e;
  e.Kind = kSoundEntry;
  e.Pad = 7;
  e.FileDate = 0x3A210000;
  e.StoredSize = 10;
  e.UnpackedSize = 20;
  e.Offset = 30;
  e.Name = AnsiString(127, 'n');
  Buffer bytes = Encoded(EncodeRecord, e);
  ASSERT_EQ(bytes.size(), kRecordSize);
  const TPakSystemEntry back = Decoded(DecodeRecord, bytes, "Record");
  EXPECT_EQ(back.Name, e.Name);
  EXPECT_EQ(back.Pad, 7);
  EXPECT_EQ(back.Offset, 30u);
  bytes[24] = 128;
  EXPECT_THROW(Decoded(DecodeRecord, bytes, "Record"), FormatError);
}

// The side file an update leaves: read as written, in the layout earlier
// versions wrote, the tail checked where it lies, and anything it does not
// write refused.
TEST(SideFile, RoundTripsAndRefusesWhatItDoesNotWrite) {
  const Buffer tail = test::NoiseBytes(500, 9);
  TSideFile side = SideFileFor(tail);
  for (std::size_t i = 0; i < side.Nonce.size(); ++i) side.Nonce[i] = static_cast<std::uint8_t>(i * 7 + 1);
  side.TableStart = (std::int64_t{5} << 32) + 123;  // past 4 GiB: both halves count
  side.BodyCheck = 0xA1B2C3D4;
  const auto stored = [](const TSideFile& record, const Buffer& after) {
    Buffer bytes = Encoded(EncodeSideFile, record);
    bytes.insert(bytes.end(), after.begin(), after.end());
    return bytes;
  };
  const Buffer bytes = stored(side, tail);
  ASSERT_EQ(bytes.size(), kSideHeaderSize + 500);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "QVPR");
  EXPECT_EQ(LoadLE32(bytes.data() + 20), 123u);
  EXPECT_EQ(LoadLE32(bytes.data() + 24), 5u);
  EXPECT_EQ(LoadLE32(bytes.data() + 32), 500u);
  ByteReader reader(bytes, "The restore file");
  EXPECT_EQ(DecodeSideFile(reader), side);
  EXPECT_EQ(reader.Offset(), kSideHeaderSize) << "left where the tail starts";

  struct Case {
    const char* what;
    std::function<void(Buffer&)> damage;
  };
  const Case cases[] = {
      {"another magic", [](Buffer& b) { b[0] ^= 1; }},
      {"a table start past 2^63", [](Buffer& b) { b[27] |= 0x80; }},
      {"a tail longer than it says", [](Buffer& b) { b.push_back(0); }},
      {"a tail cut short", [](Buffer& b) { b.pop_back(); }},
      {"a tail byte changed", [](Buffer& b) { b[kSideHeaderSize + 10] ^= 0x40; }},
      {"the header cut short", [](Buffer& b) { b.resize(kSideHeaderSize - 1); }},
  };
  for (const Case& c : cases) {
    Buffer damaged = bytes;
    c.damage(damaged);
    EXPECT_THROW(Decoded(DecodeSideFile, damaged, "The restore file"), FormatError) << c.what;
  }
  const TSideFile empty = SideFileFor({});
  EXPECT_EQ(Decoded(DecodeSideFile, stored(empty, {}), "The restore file"), empty) << "an empty tail";
}

TEST(Masking, ShortStreamsStayAndLongerOnesMatchTheFormat) {
  // The mask is a checksum of what follows the first four bytes, so a stream of four bytes or
  // fewer has nothing to be masked with and must come back unchanged.
  Buffer four = {1, 2, 3, 4};
  MaskStream(four);
  EXPECT_EQ(four, (Buffer{1, 2, 3, 4}));
  const Buffer content = test::TextBytes("masked content masked content");
  EXPECT_EQ(CompressEntry(content.data(), content.size()), test::FileEntry("x", content).Stored);
  EXPECT_EQ(
      ExpandEntry(CompressEntry(content.data(), content.size()), static_cast<std::uint32_t>(content.size())),
      content);
  // The stream itself is intact, but it unpacks to 29 bytes and not 5, so the stated size alone is
  // enough to refuse it.
  EXPECT_FALSE(ExpandEntry(CompressEntry(content.data(), content.size()), 5)) << "another size";
}

class Layout : public ::testing::Test {
 protected:
  // Writes the bytes to the scratch file and reads them back through a real file handle. The
  // result lands in the member layout, which later calls reuse.
  LayoutProblem Read(const Buffer& bytes) {
    test::WriteWholeFile(scratch.Path(), bytes);
    std::optional<platform::File> file =
        platform::File::Open(scratch.Path(), platform::FileAccess::Read, platform::FileShare::Shared,
                             platform::FileCreation::OpenExisting);
    return ReadLayout(*file, layout);
  }
  test::ScratchFile scratch{"layout"};
  ArchiveLayout layout;
};

TEST_F(Layout, ReadsEntriesAndTableStart) {
  const auto a = test::FileEntry("Data\\One.txt", test::TextBytes("one"));
  const auto b = test::FileEntry("two.txt", test::NoiseBytes(300, 1));
  ASSERT_EQ(Read(test::MakeGameArchive({a, b}, test::CurrentTrailer("pw", true, 2, 2))), LayoutProblem::None);
  ASSERT_EQ(layout.Entries.size(), 2u);
  EXPECT_EQ(layout.Entries[0].Name, "Data\\One.txt");
  EXPECT_EQ(layout.Entries[1].Offset, a.Stored.size());
  EXPECT_EQ(layout.TableStart, static_cast<std::int64_t>(a.Stored.size() + b.Stored.size()));
  // This read goes into the layout that still holds two entries, so it also shows that old entries
  // are dropped.
  ASSERT_EQ(Read(test::MakeGameArchive({})), LayoutProblem::None);
  EXPECT_TRUE(layout.Entries.empty());
  EXPECT_EQ(layout.FooterRead.TableSize, 0u);
}

TEST_F(Layout, DamagedFootersAndTables) {
  const Buffer good = test::MakeGameArchive({test::FileEntry("a", test::TextBytes("a"))});
  // Offsets from here are: packed size at 0, table size at 4, version at 8, entry count at 12,
  // reserved at 16.
  const std::size_t footer = good.size() - kFooterSize;
  struct Case {
    const char* what;
    std::size_t at;
    std::uint8_t value;
  };
  // Each case spoils a single byte. One entry makes a table of 152 bytes, so 151 contradicts the
  // count. 0x7F in the top byte of the packed size claims about two billion bytes.
  const Case cases[] = {
      {"version 4", footer + 8, 4},
      {"reserved not zero", footer + 16, 1},
      {"table size not the count's", footer + 4, 151},
      {"packed size larger than the file", footer + 3, 0x7F},
  };
  for (const Case& c : cases) {
    Buffer bad = good;
    bad[c.at] = c.value;
    EXPECT_EQ(Read(bad), LayoutProblem::CorruptedHeader) << c.what;
  }
  Buffer notZlib = good;
  // With one entry the table starts right after its stored bytes. 0xFF there replaces the first
  // byte of the zlib header, which names the compression method.
  notZlib[layout.TableStart =
              static_cast<std::int64_t>(test::FileEntry("a", test::TextBytes("a")).Stored.size())] = 0xFF;
  EXPECT_EQ(Read(notZlib), LayoutProblem::CorruptedHeader) << "not zlib data";
  EXPECT_EQ(Read(Buffer(10, 0)), LayoutProblem::CorruptedHeader) << "shorter than a footer";
  // This trailer takes 6 + 8 + 42 + 1 = 57 bytes, one more than the window, so its last bytes are
  // taken for the footer.
  EXPECT_EQ(Read(test::MakeGameArchive({}, test::CurrentTrailer(AnsiString(42, 'x'), false, 2, 2))),
            LayoutProblem::CorruptedHeader)
      << "a trailer that is not found reads as a footer";
}

}  // namespace
}  // namespace qvp::gamearchive
