// Setups split into data files beside the setup: written within the size
// limit, read back across the files' edges, and each data file that is
// missing, short, damaged or another build's told apart by its name.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "archive/block_writer.h"
#include "archive/crc32.h"
#include "archive/pak.h"
#include "archive/pak_format.h"
#include "base/endian.h"
#include "base/errors.h"
#include "builder/build.h"
#include "builder/listing.h"
#include "builder/setup_writer.h"
#include "support/scratch.h"

namespace qvp::archive {
namespace {

using builder::ArchiveSettings;
using builder::PlannedEntry;

// The 4,325,000 bytes of noise below cannot fit in two files of this size, so the setup alone
// never holds them.
constexpr std::uint64_t kLimit = 1'500'000;

// Large entries that do not pack, so that the setup passes the limit several times.
std::vector<PlannedEntry> Entries(std::uint32_t seed) {
  // The order matters to the tests, which address entries by position: 0 and 1 are group 0, 3 is
  // the empty file, 5 is spans.dat. The seeds are derived from one number, so the same argument
  // gives the same content.
  std::vector<PlannedEntry> entries;
  entries.push_back({"SetupInfo", 0, test::TextBytes("setup information"), {}});
  entries.push_back({"CompiledLines", 0, test::NoiseBytes(20000, seed), {}});
  entries.push_back({"first.dat", 1, test::NoiseBytes(1'200'000, seed + 1), {}});
  entries.push_back({"empty.txt", 1, {}, {}});
  Buffer text;
  while (text.size() < 700'000) {
    const Buffer line = test::TextBytes("a line of text that packs, as text does\r\n");
    text.insert(text.end(), line.begin(), line.end());
  }
  entries.push_back({"readme.txt", 1, text, {}});
  entries.push_back({"spans.dat", 2, test::NoiseBytes(3'100'000, seed + 2), {}});  // more than two files
  entries.push_back({"last.dat", 2, test::NoiseBytes(5000, seed + 3), {}});
  return entries;
}

ArchiveSettings Settings() {
  ArchiveSettings settings;
  // Blocks much smaller than the limit let a large entry continue in the next file: spans.dat
  // needs about 12 blocks of 262,144 bytes.
  settings.BlockSize = 256 * 1024;
  settings.DataFileSize = kLimit;
  return settings;
}

// A setup in the temporary folder with its data files, all removed afterwards.
class SplitSetup {
 public:
  explicit SplitSetup(const char* stem) : path_(UniquePath(stem)) {}
  ~SplitSetup() {
    std::error_code ec;
    std::filesystem::remove(test::NativePath(path_), ec);
    // Twenty is an upper bound for these samples, not the real count, which may be unknown after a
    // failed build. The error code keeps a missing file from throwing inside the destructor.
    for (unsigned n = 1; n <= 20; ++n) std::filesystem::remove(test::NativePath(DataFile(n)), ec);
  }
  const AnsiString& Path() const { return path_; }
  AnsiString DataFile(unsigned n) const { return DataFilePath(path_, n); }
  // The stub must be in place first, as the archive is appended to it. The data files get their
  // final names only in the second call, which needs the count the first one returns; if the first
  // throws, no renaming takes place.
  unsigned Build(const std::vector<PlannedEntry>& entries, unsigned threads = 2) {
    test::WriteWholeFile(path_, test::TextBytes("MZ stand-in for the stub"));
    const unsigned count = builder::AppendSetupArchive(test::NativePath(path_), entries, threads, Settings());
    builder::NameDataFiles(test::NativePath(path_), count);
    return count;
  }

 private:
  // The scratch object ends when this returns, so only its name lives on. SplitSetup has to remove
  // whatever is later written under that name.
  static AnsiString UniquePath(const char* stem) {
    const test::ScratchFile name(stem, ".exe");  // only for a unique name
    return name.Path();
  }
  AnsiString path_;
};

std::uint64_t FileLength(const AnsiString& path) {
  return std::filesystem::file_size(test::NativePath(path));
}

TEST(DataFiles, ASplitSetupStaysWithinTheLimitAndReadsBackAcrossTheFiles) {
  SplitSetup setup("split");
  const std::vector<PlannedEntry> entries = Entries(1);
  const unsigned dataFiles = setup.Build(entries);
  ASSERT_GE(dataFiles, 3u);
  EXPECT_LE(FileLength(setup.Path()), kLimit);
  for (unsigned n = 1; n <= dataFiles; ++n) {
    EXPECT_LE(FileLength(setup.DataFile(n)), kLimit) << n;
    // Written named after the setup, with its number; "-.partial" names are gone.
    const Buffer head = test::ReadWholeFile(setup.DataFile(n));
    // The header records the file's own number and its full length, header included, which is why
    // the length is compared with the size of everything read.
    const std::optional<TDataFileHeader> header = Decoded(DecodeDataFileHeader, head, "Record");
    ASSERT_TRUE(header) << n;
    EXPECT_EQ(header->Number, n);
    EXPECT_EQ(header->Length, head.size());
  }
  // The count returned by the build is exact: no further data file lies beside the setup.
  EXPECT_FALSE(std::filesystem::exists(test::NativePath(setup.DataFile(dataFiles + 1))));

  TPak pak(setup.Path());
  ASSERT_TRUE(pak.IsArchive());
  EXPECT_EQ(pak.Header().Version, kPakVersionHashed);
  EXPECT_EQ(pak.DataFileCount(), dataFiles);
  // What the setup needs to start lies in its own file.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(pak.Blocks()[pak.Entry(i)->Block].DataFile, 0) << i;
  // Until the data files are open, what lies in them is refused.
  EXPECT_FALSE(pak.VerifyEntry(5));
  // Looks for the first block of spans.dat outside the setup. The search ends inside the entry,
  // because 3,100,000 bytes of noise cannot lie in a setup of at most 1,500,000. That block's file
  // is the one the refusal must name.
  std::uint32_t firstOutside = pak.Entry(5)->Block;
  while (pak.Blocks()[firstOutside].DataFile == 0) ++firstOutside;
  EXPECT_EQ(pak.LastDamagedFile(), setup.DataFile(pak.Blocks()[firstOutside].DataFile));
  // An empty result means there was no problem, so success reads as false here and in the tests
  // below.
  ASSERT_FALSE(pak.OpenDataFiles());
  std::set<unsigned> spanned;
  // Thirteen blocks are enough: the entry fills 11.8 blocks, and one that starts in the middle of
  // a block touches at most one more than twelve. The first condition stops at the end of the
  // table.
  for (std::uint32_t b = pak.Entry(5)->Block; b < pak.Blocks().size() && b <= pak.Entry(5)->Block + 12; ++b)
    spanned.insert(pak.Blocks()[b].DataFile);
  EXPECT_GE(spanned.size(), 3u) << "spans.dat lies in three files or more";
  for (int i = 0; i < pak.FileCount(); ++i) {
    const PlannedEntry& planned = entries[static_cast<std::size_t>(i)];
    if (!planned.Content.empty()) {
      EXPECT_TRUE(pak.VerifyEntry(i)) << planned.Name;
    }
    Buffer content;
    // Streaming collects the pieces in the order they are handed over, so comparing the result
    // also proves the order across file edges. The empty entry is checked only this way here, as
    // the verification above leaves it out.
    const auto outcome = pak.StreamEntry(i, [&](const std::uint8_t* data, std::size_t n) {
      content.insert(content.end(), data, data + n);
      return true;
    });
    EXPECT_EQ(outcome, TPak::StreamOutcome::Done) << planned.Name;
    EXPECT_EQ(content, planned.Content) << planned.Name;
  }
}

TEST(DataFiles, TheSameInputGivesTheSameFilesAndAnyOtherBuildAnotherIdentity) {
  SplitSetup first("same1"), second("same2"), other("other");
  const unsigned count = first.Build(Entries(1));
  // Built with one thread instead of two, so the comparison below also shows that the number of
  // threads does not reach the bytes.
  ASSERT_EQ(second.Build(Entries(1), 1), count);
  std::vector<PlannedEntry> changed = Entries(1);
  // The change keeps every length, so the number of data files stays the same and they can be
  // compared in pairs.
  changed.back().Content[17] ^= 1;  // one byte of the last file
  ASSERT_EQ(other.Build(changed), count);
  for (unsigned n = 1; n <= count; ++n) {
    const Buffer a = test::ReadWholeFile(first.DataFile(n));
    EXPECT_EQ(a, test::ReadWholeFile(second.DataFile(n))) << n;
    const Buffer c = test::ReadWholeFile(other.DataFile(n));
    // The changed byte belongs to the last entry, yet the identity must differ in every data file,
    // the early ones included. It therefore stands for the build as a whole and not for the
    // content of one file.
    EXPECT_NE(Decoded(DecodeDataFileHeader, a, "Record")->Identity,
              Decoded(DecodeDataFileHeader, c, "Record")->Identity)
        << n;
  }
}

// What qvpbuild --list shows: a setup in blocks, with data files or without,
// ends with the sum of its blocks; one with data files names them.
TEST(DataFiles, TheListingSumsUpTheBlocksWithDataFilesOrWithout) {
  for (const bool split : {false, true}) {
    SCOPED_TRACE(split ? "with data files" : "in blocks");
    SplitSetup setup(split ? "listsplit" : "listwhole");
    test::WriteWholeFile(setup.Path(), test::TextBytes("MZ stand-in for the stub"));
    ArchiveSettings settings = Settings();
    // With the default size the sample fits in the setup itself, so the count is 0; the assertion
    // below holds the two cases to that.
    if (!split) settings.DataFileSize = kDefaultDataFileSize;
    const std::string path = test::NativePath(setup.Path());
    const unsigned count = builder::AppendSetupArchive(path, Entries(1), 2, settings);
    builder::NameDataFiles(path, count);
    ASSERT_EQ(count > 0, split);
    std::ostringstream out, err;
    ASSERT_EQ(builder::ListSetup(path, out, err), 0) << err.str();
    EXPECT_EQ(err.str(), "");
    TPak pak(setup.Path());
    std::uint64_t stored = 0, content = 0;
    // The expected sums come from the block table of the finished setup, so the test need not know
    // how well the text packs.
    for (const TPakBlock& block : pak.Blocks()) {
      stored += block.StoredSize;
      content += block.OrigSize;
    }
    const std::string listing = out.str();
    // The leading line break ties the number to the start of a line; without it, 7 blocks would
    // also be found in a listing of 17.
    EXPECT_NE(listing.find("\n" + std::to_string(pak.Blocks().size()) + " blocks ("), std::string::npos)
        << listing;
    EXPECT_NE(
        listing.find("): " + std::to_string(stored) + " bytes stored for " + std::to_string(content) + "\n"),
        std::string::npos)
        << listing;
    EXPECT_EQ(listing.find(" data files beside it: ") != std::string::npos, split) << listing;
  }
}

TEST(DataFiles, EachUnusableDataFileIsToldByNameAndARetryFindsItMended) {
  SplitSetup setup("told"), otherBuild("otherbuild");
  const unsigned count = setup.Build(Entries(1));
  // The other build has different noise but the same sizes, so its data file 2 has the right
  // number and only its origin is wrong.
  ASSERT_EQ(otherBuild.Build(Entries(2)), count);
  const Buffer second = test::ReadWholeFile(setup.DataFile(2));
  using Kind = DataFileProblem::Kind;
  struct Case {
    const char* what;
    Buffer bytes;  // what data file 2 holds; empty: it is missing
    Kind kind;
    const char* told;
  };
  // Only the end is missing here, so the header still reads and gives a length one greater than
  // the file's. The 20-byte piece further down has no complete header to compare, and must be told
  // as incomplete too, not as damaged.
  Buffer shortened(second.begin(), second.end() - 1);
  Buffer headerFlipped = second;
  headerFlipped[9] ^= 0x20;
  Buffer tooShortForAHeader(second.begin(), second.begin() + 20);
  const Case cases[] = {
      {"missing", {}, Kind::Missing, "is missing"},
      {"one byte short", shortened, Kind::Short, "is incomplete"},
      {"shorter than a header", tooShortForAHeader, Kind::Short, "is incomplete"},
      {"header damaged", headerFlipped, Kind::Damaged, "is damaged"},
      {"another build's", test::ReadWholeFile(otherBuild.DataFile(2)), Kind::Foreign, "another setup"},
      {"this setup's data file 3 renamed", test::ReadWholeFile(setup.DataFile(3)), Kind::Foreign,
       "another setup"},
  };
  // Each round replaces data file 2 alone and puts the good bytes back before it ends, so the next
  // round starts from an intact setup. The setup file itself is not touched.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    // Removed first in every round, so that the case with empty bytes really finds no file.
    std::filesystem::remove(test::NativePath(setup.DataFile(2)), ec);
    if (!c.bytes.empty()) test::WriteWholeFile(setup.DataFile(2), c.bytes);
    TPak pak(setup.Path());
    const std::optional<DataFileProblem> problem = pak.OpenDataFiles();
    // Must be fatal, since the lines below dereference the problem.
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->What, c.kind);
    EXPECT_EQ(problem->FileName, setup.DataFile(2));
    EXPECT_NE(problem->Message().find(c.told), std::string::npos) << problem->Message();
    EXPECT_NE(problem->Message().find(setup.DataFile(2)), std::string::npos) << problem->Message();
    // Mended while the question is up: the retry takes it, and everything reads.
    test::WriteWholeFile(setup.DataFile(2), second);
    // Called on the same TPak that just failed: a failed opening must leave nothing behind that
    // would spoil the second one.
    EXPECT_FALSE(pak.OpenDataFiles());
    for (int i = 0; i < pak.FileCount(); ++i)
      if (pak.Entry(i)->OrigSize > 0) {
        EXPECT_TRUE(pak.VerifyEntry(i)) << pak.Entry(i)->Name;
      }
  }
}

TEST(DataFiles, AByteFlippedInADataFileRefusesTheEntriesThereAndNamesTheFile) {
  SplitSetup setup("flipped");
  const std::vector<PlannedEntry> entries = Entries(1);
  setup.Build(entries);
  Buffer bytes = test::ReadWholeFile(setup.DataFile(2));
  // The middle of the file lies far behind the header, so header and length stay right. Opening
  // therefore succeeds below, and the damage comes to light only when an entry's blocks are read.
  bytes[bytes.size() / 2] ^= 0x01;
  test::WriteWholeFile(setup.DataFile(2), bytes);
  TPak pak(setup.Path());
  ASSERT_FALSE(pak.OpenDataFiles());
  int refused = 0;
  for (int i = 0; i < pak.FileCount(); ++i) {
    // Empty entries are passed over, as they have no bytes in any file. Those that verify are
    // passed over too, leaving only the refused ones to be checked for the file name.
    if (pak.Entry(i)->OrigSize == 0 || pak.VerifyEntry(i)) continue;
    ++refused;
    EXPECT_EQ(pak.LastDamagedFile(), setup.DataFile(2));
    EXPECT_FALSE(pak.ReadContent(i)) << pak.Entry(i)->Name;
  }
  // The exact number is left open: it depends on which block holds the flipped byte and how many
  // entries share it.
  EXPECT_GE(refused, 1);
  EXPECT_TRUE(pak.VerifyEntry(0)) << "the setup's own entries are untouched";
}

TEST(DataFiles, WhatTheSetupNeedsToStartMustFitInItsOwnFile) {
  SplitSetup setup("toobig");
  std::vector<PlannedEntry> entries = Entries(1);
  // 1,600,000 bytes of noise are more than the 1,500,000 allowed, and group 0 may not move to a
  // data file, so the build has no way to place them.
  entries[1].Content = test::NoiseBytes(1'600'000, 5);  // group 0: the compiled lines
  try {
    setup.Build(entries);
    ADD_FAILURE() << "built";
  } catch (const Error& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("more than the size limit of 1500000 bytes"), std::string::npos) << text;
    // Only the first two digits are compared, because the size needed includes more than the
    // content; anything from 1,600,000 to 1,699,999 fits.
    EXPECT_NE(text.find("needs up to 16"), std::string::npos) << text;
  }
  EXPECT_FALSE(std::filesystem::exists(test::NativePath(setup.DataFile(1))));
}

// Sizes are 64-bit: a record whose size runs past the end of every block,
// also by wrapping round 2^64, is refused, and so is one in a data file the
// table does not have.
TEST(DataFiles, RecordsThatReachPastTheBlocksAreRefused) {
  const test::ScratchFile file("wrapped");
  const Buffer content = test::NoiseBytes(1000, 7);
  struct Case {
    const char* what;
    std::uint64_t size;
    std::uint16_t dataFile;
  };
  // The second entry starts at byte 400 of a 1000-byte block, so 600 is the largest size that fits
  // and 601 ends at 1001. The next two sizes, added to 400 in 64 bits, come to 10 and 0, and the
  // largest one comes to 399. A plain comparison of that sum with 1000 would let all three
  // through.
  const Case cases[] = {
      {"as written", 600, 0},
      {"one byte past the blocks", 1001 - 400, 0},
      {"round 2^64 to a small size", 0 - std::uint64_t{400} + 10, 0},
      {"round 2^64 to zero", 0 - std::uint64_t{400}, 0},
      {"the largest size", UINT64_MAX, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::WriteWholeFile(file.Path(), test::TextBytes("MZ stand-in for the stub"));
    {
      // The inner scope ends the writer before TPak opens the same file.
      BlockArchiveWriter writer(file.Path(), false);
      const int first = writer.AddEntry("first.dat", 1);
      const int second = writer.AddEntry("second.dat", 1);
      PackedBlock block;
      block.Stored = content;
      // The block holds the noise as it is, so stored and original size are both 1000 and offsets
      // in the content are offsets in the block.
      block.OrigSize = static_cast<std::uint32_t>(content.size());
      CalcCRC32(content.data(), content.size(), block.CRC);
      const std::optional<std::uint32_t> at = writer.WriteBlock(block);
      ASSERT_TRUE(at);
      std::uint32_t crc = 0;
      CalcCRC32(content.data(), 400, crc);
      writer.PlaceEntry(first, *at, 0, 400, crc);
      CalcCRC32(content.data() + 400, 600, crc);
      writer.PlaceEntry(second, *at, 400, c.size, crc);
      ASSERT_TRUE(writer.WriteDirectory());
    }
    TPak pak(file.Path());
    ASSERT_TRUE(pak.IsArchive());
    // The first entry shares the block with the bad record and must stay readable by its own
    // record: the refusal is for one record, not for the table.
    EXPECT_TRUE(pak.RecordIntact(0));
    const bool good = c.size == 600;
    EXPECT_EQ(pak.RecordIntact(1), good);
    EXPECT_EQ(pak.VerifyEntry(1), good);
    EXPECT_EQ(pak.ReadContent(1).has_value(), good);
  }
}

// Sets the CRC field of the last entry record of a raw block table; with
// fixCheck the table's check is made to agree, so that the record reads as written.
void SetLastRecordCrc(const AnsiString& path, std::uint32_t crc, bool fixCheck) {
  // The header is the last thing in the file, so it is found from the end. The table must hold at
  // least one entry, or the four bytes before the checks would not belong to an entry record.
  Buffer bytes = test::ReadWholeFile(path);
  const TPakHeader header =
      Decoded(DecodePakHeader, bytes.data() + bytes.size() - kPakHeaderSize, kPakHeaderSize, "Record");
  // The offset counts back from the start of the header to the byte that tells how the table is
  // stored; the 1 steps over that byte to the table itself.
  const std::size_t table =
      bytes.size() - kPakHeaderSize - static_cast<std::uint32_t>(header.TableOffset) + 1;
  // A packed table could not be edited in place. A fatal assertion returns from this helper only,
  // and the calling test goes on.
  ASSERT_EQ(bytes[table - 1], kTableRaw);
  const std::uint32_t blocks = LoadLE32(&bytes[table]);
  const std::size_t leading = 4 + (VersionHasDataFiles(header.Version) ? kDataFileSectionSize : 0);
  // Records differ in length, so the checks can be found only by walking over every block and
  // entry record. At the end check stands behind the last record and last at its start.
  std::size_t check = table + leading;
  for (std::uint32_t b = 0; b < blocks; ++b) check += BlockRecordSize(&bytes[check], header.Version);
  std::size_t last = check;
  for (unsigned i = 0; i < header.FileCount; ++i) {
    last = check;
    check += BlockEntryRecordSize(&bytes[last]);
  }
  StoreLE32(&bytes[check - 4], crc);  // the record's last field
  if (fixCheck) {
    // Behind the records lies a four-byte check for each, blocks first, then one for the table.
    // With one block and two entries, the last entry's check is at check + 8 and the table's at
    // check + 12.
    const std::size_t records = blocks + header.FileCount;
    StoreLE32(&bytes[check + 4 * (records - 1)], Crc32Of(&bytes[last], check - last));
    Crc32 whole;
    // The table's check covers the leading fields and the checks of the records, not the records
    // themselves. The record's own check must therefore be stored first, or this sum would be
    // taken over the old one.
    whole.Update(&bytes[table], leading);
    whole.Update(&bytes[check], 4 * records);
    StoreLE32(&bytes[check + 4 * records], whole.Value());
  }
  test::WriteWholeFile(path, bytes);
}

// In blocks an empty entry lies nowhere: its record is all there is of it,
// and of the record only whether the table's check vouches for it counts,
// with data files as without. One that carries a CRC all the same reads
// empty, as it streams; a damaged one is refused.
TEST(DataFiles, AnEmptyEntryReadsBackEmptyWithDataFilesOrWithout) {
  SplitSetup setup("empty");
  const Buffer content = test::NoiseBytes(3000, 8);
  struct Case {
    const char* what;
    bool dataFiles;
    std::uint32_t crc;
    bool fixCheck;
    bool reads;
  };
  // The last two rows write the same CRC and differ only in whether the checks are brought into
  // line, so it is the check that decides and not the value.
  const Case cases[] = {
      {"in blocks", false, 0, true, true},
      {"in blocks, with a CRC", false, 0x1234, true, true},
      {"with data files", true, 0, true, true},
      {"with data files, with a CRC", true, 0x1234, true, true},
      {"with data files, its record damaged", true, 0x1234, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::WriteWholeFile(setup.Path(), test::TextBytes("MZ stand-in for the stub"));
    {
      BlockArchiveWriter writer(setup.Path(), false);
      // A block passes the limit with the table still to come: it goes to a data file.
      if (c.dataFiles) writer.SplitAt(4000, 1000, [&](unsigned n) { return setup.DataFile(n); });
      const int data = writer.AddEntry("data.bin", 1);
      // Gets no PlaceEntry call, unlike the entry before it, so its record points to no content.
      writer.AddEntry("empty.txt", 1);
      const std::optional<std::uint32_t> block =
          writer.WriteBlock(PackBlock(content.data(), content.size(), Compression::Lzma, 1u << 20));
      ASSERT_TRUE(block);
      writer.PlaceEntry(data, *block, 0, content.size(), Crc32Of(content.data(), content.size()));
      ASSERT_TRUE(writer.WriteDirectory());
    }
    if (c.crc != 0) SetLastRecordCrc(setup.Path(), c.crc, c.fixCheck);
    TPak pak(setup.Path());
    ASSERT_TRUE(pak.IsArchive());
    EXPECT_EQ(pak.Header().Version, kPakVersionHashed);
    EXPECT_EQ(pak.DataFileCount(), c.dataFiles ? 1u : 0u);
    ASSERT_FALSE(pak.OpenDataFiles());
    // Holds in the damaged case as well: a bad record for one entry does not take its neighbour
    // with it.
    EXPECT_EQ(pak.ReadContent(0), content);
    EXPECT_EQ(pak.RecordIntact(1), c.reads);
    // An empty buffer and no buffer are different answers: the first is a successful read of
    // nothing, the second a refusal.
    EXPECT_EQ(pak.ReadContent(1), c.reads ? std::optional<Buffer>(Buffer{}) : std::nullopt);
    std::size_t handed = 0;
    const auto outcome = pak.StreamEntry(1, [&](const std::uint8_t*, std::size_t n) {
      handed += n;
      return true;
    });
    EXPECT_EQ(outcome, c.reads ? TPak::StreamOutcome::Done : TPak::StreamOutcome::Damaged);
    // The callback gets no bytes in either outcome, so a caller can tell a damaged empty entry
    // only by the outcome.
    EXPECT_EQ(handed, 0u);
  }
}

TEST(DataFiles, SizesOnTheCommandLine) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> size;
  };
  // K, M and G count in thousands, and the forms with an i in 1024s, so 650MiB is 681,574,400.
  // 1000K is taken and 999K is too small. 18446744074G passes the largest 64-bit number,
  // 18,446,744,073,709,551,615, and must be refused instead of wrapping to a small size; the same
  // digits less one, in M, fit.
  const Case cases[] = {
      {"2000000000", 2'000'000'000},
      {"4700M", 4'700'000'000ull},
      {"4700MB", 4'700'000'000ull},
      {"2G", 2'000'000'000},
      {"650MiB", 650ull << 20},
      {"1gib", 1ull << 30},
      {"1000K", 1'000'000},
      {"999K", std::nullopt},
      {"0", std::nullopt},
      {"", std::nullopt},
      {"M", std::nullopt},
      {"12X", std::nullopt},
      {"-5M", std::nullopt},
      {"1.5G", std::nullopt},
      {"99999999999999G", std::nullopt},
      {"18446744074G", std::nullopt},
      {"18446744073M", 18'446'744'073'000'000ull},
  };
  for (const Case& c : cases) EXPECT_EQ(builder::ParseDataFileSize(c.text), c.size) << c.text;
}

}  // namespace
}  // namespace qvp::archive
