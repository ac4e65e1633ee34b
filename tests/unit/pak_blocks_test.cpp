// Setup archives in blocks: entries of a group packed together, large ones in
// independent blocks, LZMA or zlib; read back through every way the setup
// reads an entry, and refused when a block or its record is damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "archive/crc32.h"
#include "archive/lzma.h"
#include "archive/pak.h"
#include "builder/setup_writer.h"
#include "support/scratch.h"

namespace qvp::archive {
namespace {

using builder::ArchiveSettings;
using builder::PlannedEntry;
using test::ScratchFile;

constexpr std::uint32_t kMiB = 1024 * 1024;
// Small blocks, so that a few MiB already make several.
constexpr std::uint32_t kBlock = 256 * 1024;

// Text that packs as real text does: words from a small vocabulary in a changing order.
Buffer TextLike(std::size_t size, std::uint32_t seed) {
  static const char* const kWords[] = {"install", "the ",   "game ",  "folder", "file ",  "setup ",
                                       "player ",  "level ", "data ",  "\r\n",    "patch ", "archive "};
  Buffer text;
  text.reserve(size);
  std::uint32_t state = seed * 2654435761u + 1;
  while (text.size() < size) {
    state = state * 1103515245u + 12345u;
    const char* word = kWords[(state >> 16) % 12];
    text.insert(text.end(), word, word + std::char_traits<char>::length(word));
  }
  text.resize(size);
  return text;
}

std::vector<PlannedEntry> SampleEntries() {
  std::vector<PlannedEntry> entries;
  entries.push_back({"SetupInfo", 0, TextLike(300, 1), {}});
  entries.push_back({"CompiledLines", 0, TextLike(5000, 2), {}});
  for (std::uint32_t i = 0; i < 30; ++i)  // many small similar files share blocks
    entries.push_back({"docs\\page" + std::to_string(i) + ".html", 1, TextLike(12000 + 97 * i, 3 + i), {}});
  entries.push_back({"empty.txt", 1, {}, {}});
  entries.push_back({"media.ogg", 1, test::NoiseBytes(300000, 9), {}});    // does not pack: stored raw
  entries.push_back({"big.dat", 1, TextLike(kBlock * 5 / 2 + 123, 77), {}});  // spans several blocks
  entries.push_back({"other.txt", 2, TextLike(1000, 5), {}});
  return entries;
}

ArchiveSettings Settings(Compression method, bool solid) {
  ArchiveSettings settings;
  settings.Method = method;
  settings.Solid = solid;
  settings.BlockSize = kBlock;
  return settings;
}

void Build(const AnsiString& path, const std::vector<PlannedEntry>& entries, const ArchiveSettings& settings,
           unsigned threads = 2) {
  test::WriteWholeFile(path, test::TextBytes("MZ stand-in for the stub"));
  builder::AppendSetupArchive(test::NativePath(path), entries, threads, settings);
}

Buffer Streamed(TPak& pak, int index, TPak::StreamOutcome& outcome) {
  Buffer content;
  outcome = pak.StreamEntry(index, [&](const std::uint8_t* data, std::size_t n) {
    EXPECT_LE(n, kStreamChunk);
    content.insert(content.end(), data, data + n);
    return true;
  });
  return content;
}

struct Form {
  const char* name;
  Compression method;
  bool solid;
};

class BlockForms : public ::testing::TestWithParam<Form> {};

TEST_P(BlockForms, EveryEntryReadsBackEveryWay) {
  ScratchFile file("blocks");
  const std::vector<PlannedEntry> entries = SampleEntries();
  Build(file.Path(), entries, Settings(GetParam().method, GetParam().solid));

  TPak pak(file.Path(), false, false);
  ASSERT_TRUE(pak.IsArchive());
  EXPECT_TRUE(pak.UsesBlocks());
  ASSERT_EQ(pak.FileCount(), static_cast<int>(entries.size()));
  // Read against the table's order, so that the one block kept at a time is read again.
  for (int i = pak.FileCount() - 1; i >= 0; --i) {
    const PlannedEntry& planned = entries[static_cast<std::size_t>(i)];
    const TPakFile& entry = *pak.Entry(i);
    EXPECT_EQ(entry.Name, planned.Name);
    EXPECT_EQ(entry.Group, planned.Group);
    EXPECT_EQ(entry.OrigSize, planned.Content.size());
    EXPECT_TRUE(pak.RecordIntact(i));
    TPak::StreamOutcome outcome{};
    EXPECT_EQ(Streamed(pak, i, outcome), planned.Content) << entry.Name;
    EXPECT_EQ(outcome, TPak::StreamOutcome::Done) << entry.Name;
    const std::optional<Buffer> content = pak.ReadContent(i);
    ASSERT_TRUE(content) << entry.Name;
    EXPECT_EQ(*content, planned.Content) << entry.Name;
    EXPECT_EQ(pak.VerifyEntry(i), !planned.Content.empty()) << entry.Name;
  }
  std::uint32_t size = 0;
  const std::optional<Buffer> info = pak.ExtractByName("setupinfo", 0, size);
  ASSERT_TRUE(info);
  EXPECT_EQ(*info, entries[0].Content);

  // Where the entries went.
  const auto& blocks = pak.Blocks();
  auto blockOf = [&](const char* name) {
    for (const TPakFile& e : pak.Entries())
      if (e.Name == name) return e.Block;
    return kNoBlock;
  };
  EXPECT_NE(blockOf("SetupInfo"), blockOf("CompiledLines")) << "start-up reads each group-0 entry alone";
  EXPECT_EQ(blockOf("docs\\page0.html") == blockOf("docs\\page1.html"), GetParam().solid);
  EXPECT_EQ(blockOf("empty.txt"), kNoBlock);
  EXPECT_NE(blockOf("other.txt"), blockOf("big.dat")) << "a group starts a block of its own";
  const TPakBlock& media = blocks[blockOf("media.ogg") + (GetParam().solid ? 1 : 0)];
  EXPECT_TRUE(!GetParam().solid ? media.Method == BlockMethod::Raw : true);
  for (const TPakBlock& block : blocks) EXPECT_LE(block.OrigSize, kBlock);
  const BlockMethod packed = GetParam().method == Compression::Lzma ? BlockMethod::Lzma : BlockMethod::Zlib;
  EXPECT_EQ(blocks[blockOf("big.dat")].Method, packed);
}

INSTANTIATE_TEST_SUITE_P(Pak, BlockForms,
                         ::testing::Values(Form{"LzmaSolid", Compression::Lzma, true},
                                           Form{"ZlibSolid", Compression::Zlib, true},
                                           Form{"LzmaOneByOne", Compression::Lzma, false}),
                         [](const ::testing::TestParamInfo<Form>& form) { return std::string(form.param.name); });

TEST(PakBlocks, TheSameInputGivesTheSameBytesOnAnyNumberOfThreads) {
  ScratchFile one("one"), four("four");
  const std::vector<PlannedEntry> entries = SampleEntries();
  Build(one.Path(), entries, Settings(Compression::Lzma, true), 1);
  Build(four.Path(), entries, Settings(Compression::Lzma, true), 4);
  EXPECT_EQ(test::ReadWholeFile(one.Path()), test::ReadWholeFile(four.Path()));
}

// A setup that needs none of it keeps the entry-by-entry form.
TEST(PakBlocks, ZlibEntryByEntryWithoutLargeEntriesKeepsTheOlderForm) {
  std::vector<PlannedEntry> entries = {{"SetupInfo", 0, TextLike(300, 1), {}},
                                       {"a.txt", 1, TextLike(3000, 2), {}}};
  EXPECT_FALSE(builder::NeedsBlocks(Settings(Compression::Zlib, false), entries));
  EXPECT_TRUE(builder::NeedsBlocks(Settings(Compression::Zlib, true), entries));
  EXPECT_TRUE(builder::NeedsBlocks(Settings(Compression::Lzma, false), entries));
  ScratchFile file("older");
  Build(file.Path(), entries, Settings(Compression::Zlib, false));
  TPak pak(file.Path(), false, false);
  EXPECT_EQ(pak.Header().Version, kPakVersionChecked);
  EXPECT_FALSE(pak.Entry(1)->InBlocks());
  EXPECT_EQ(pak.ReadContent(1), entries[1].Content);
}

// One damaged block refuses exactly the entries that lie in it; a damaged
// block record refuses them by their records.
TEST(PakBlocks, DamageRefusesTheEntriesOfItsBlockOnly) {
  ScratchFile file("damage");
  const std::vector<PlannedEntry> entries = SampleEntries();
  Build(file.Path(), entries, Settings(Compression::Lzma, true));
  const Buffer good = test::ReadWholeFile(file.Path());
  std::uint32_t damagedBlock = 0;
  std::uint64_t storedAt = 0, recordAt = 0;
  {
    TPak pak(file.Path(), false, false);
    damagedBlock = pak.Entry(5)->Block;  // docs\page3.html, in the first shared block
    const TPakBlock& block = pak.Blocks()[damagedBlock];
    storedAt = block.Offset + block.StoredSize / 2;
    const std::uint64_t tableAt = good.size() - kPakHeaderSize - static_cast<std::uint32_t>(pak.Header().TableOffset);
    recordAt = tableAt + 4 + 21 * damagedBlock + 9;  // its stored size
  }
  for (const std::uint64_t at : {storedAt, recordAt}) {
    Buffer bad = good;
    bad[at] ^= 0x04;
    test::WriteWholeFile(file.Path(), bad);
    TPak pak(file.Path(), false, false);
    ASSERT_TRUE(pak.IsArchive());
    int refused = 0;
    for (int i = 0; i < pak.FileCount(); ++i) {
      const TPakFile& entry = *pak.Entry(i);
      if (entry.OrigSize == 0) continue;
      const std::uint64_t end = entry.BlockOffset + entry.OrigSize;
      const bool inBlock = entry.Block <= damagedBlock &&
                           (entry.Block == damagedBlock || end > pak.Blocks()[entry.Block].OrigSize);
      const bool verified = pak.VerifyEntry(i);
      if (entry.Block == damagedBlock) {
        EXPECT_FALSE(verified) << entry.Name;
        EXPECT_FALSE(pak.ReadContent(i)) << entry.Name;
        TPak::StreamOutcome outcome{};
        Streamed(pak, i, outcome);
        EXPECT_EQ(outcome, TPak::StreamOutcome::Damaged) << entry.Name;
        ++refused;
      } else if (!inBlock) {
        EXPECT_TRUE(verified) << entry.Name;
        EXPECT_EQ(pak.ReadContent(i), entries[static_cast<std::size_t>(i)].Content) << entry.Name;
      }
    }
    EXPECT_GT(refused, 1) << "a shared block holds several entries";
  }
}

// Records whose claims no stored bytes can justify are refused before
// anything is allocated for them.
TEST(PakBlocks, ClaimsBeyondWhatTheStoredBytesCanHoldAreRefused) {
  ScratchFile file("claims");
  const Buffer content = TextLike(100000, 4);
  const PackedBlock lzma = PackBlock(content.data(), content.size(), Compression::Lzma, kMiB);
  ASSERT_EQ(lzma.Method, BlockMethod::Lzma);
  struct Claim {
    const char* what;
    BlockMethod method;
    std::uint32_t origSize;
  };
  for (const Claim& claim : {Claim{"past the largest block", BlockMethod::Lzma, kMaxBlockSize + 1},
                             Claim{"past what LZMA can unpack to", BlockMethod::Lzma,
                                   static_cast<std::uint32_t>(lzma.Stored.size() * 16384 + 1)},
                             Claim{"past what zlib can unpack to", BlockMethod::Zlib,
                                   static_cast<std::uint32_t>(lzma.Stored.size() * 1032 + 65)},
                             Claim{"raw of another size", BlockMethod::Raw, 100001},
                             Claim{"an unknown method", static_cast<BlockMethod>(7), 100000},
                             Claim{"a shorter content", BlockMethod::Lzma, 99999}}) {
    {
      TPak pak(file.Path(), false, true);
      pak.AddEntry("a.txt", "", 1);
      PackedBlock block = lzma;
      block.Method = claim.method;
      block.OrigSize = claim.origSize;
      const std::optional<std::uint32_t> index = pak.WriteBlock(block);
      ASSERT_TRUE(index);
      std::uint32_t crc = 0;
      CalcCRC32(content.data(), 1000, crc);
      pak.PlaceEntry(0, *index, 0, 1000, crc);
      ASSERT_TRUE(pak.WriteDirectory());
    }
    TPak pak(file.Path(), false, false);
    ASSERT_TRUE(pak.IsArchive()) << claim.what;
    EXPECT_FALSE(pak.VerifyEntry(0) && pak.ReadContent(0)) << claim.what;
    EXPECT_FALSE(pak.ReadContent(0)) << claim.what;
  }
}

TEST(Lzma, StreamsUnpackFedInAnyPieces) {
  const Buffer content = TextLike(300000, 12);
  const std::optional<Buffer> packed = LzmaPack(content.data(), content.size(), kMiB, content.size());
  ASSERT_TRUE(packed);
  EXPECT_LT(packed->size(), content.size() / 4);
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, packed->size()}) {
    Buffer out(content.size());
    LzmaUnpacker unpacker(out.data(), out.size());
    for (std::size_t at = 0; at < packed->size(); at += piece)
      ASSERT_TRUE(unpacker.Feed(packed->data() + at, std::min(piece, packed->size() - at))) << unpacker.ErrorText();
    EXPECT_TRUE(unpacker.Finished()) << piece;
    EXPECT_EQ(out, content);
  }
  EXPECT_FALSE(LzmaPack(content.data(), content.size(), kMiB, 100)) << "no stream within the limit";
}

// The most packable block there is stays within what a reader accepts from
// its stored size (64 MiB of zeros pack to about 9.5 KB, a ratio of 7,000).
TEST(PakBlocks, ABlockOfZerosIsAccepted) {
  const Buffer zeros(kDefaultBlockSize, 0);
  ScratchFile file("zeros");
  {
    TPak pak(file.Path(), false, true);
    pak.AddEntry("zeros.img", "", 1);
    const PackedBlock block = PackBlock(zeros.data(), zeros.size(), Compression::Lzma, kDefaultBlockSize);
    ASSERT_EQ(block.Method, BlockMethod::Lzma);
    const std::optional<std::uint32_t> index = pak.WriteBlock(block);
    ASSERT_TRUE(index);
    std::uint32_t crc = 0;
    CalcCRC32(zeros.data(), zeros.size(), crc);
    pak.PlaceEntry(0, *index, 0, kDefaultBlockSize, crc);
    ASSERT_TRUE(pak.WriteDirectory());
  }
  TPak pak(file.Path(), false, false);
  EXPECT_TRUE(pak.VerifyEntry(0));
  TPak::StreamOutcome outcome{};
  EXPECT_EQ(Streamed(pak, 0, outcome), zeros);
  EXPECT_EQ(outcome, TPak::StreamOutcome::Done);
}

TEST(Lzma, HostileStreamsAreRefused) {
  const Buffer content = TextLike(50000, 13);
  const Buffer packed = *LzmaPack(content.data(), content.size(), kMiB, content.size());
  struct Case {
    const char* what;
    Buffer stream;
    std::size_t outSize;
    bool mustFail = true;  // a flipped byte may still decode: the block's CRC refuses it
  };
  Buffer wideContext = packed;
  wideContext[0] = 8 + 9 * (4 + 5 * 2);  // lc=8, lp=4: tables of 6 MB
  Buffer badProperties = packed;
  badProperties[0] = 225;  // past lc/lp/pb's range
  Buffer cut(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed.size() / 2));
  Buffer flipped = packed;
  flipped[packed.size() / 3] ^= 0x55;
  for (const Case& c : {Case{"context bits past the limit", wideContext, content.size()},
                        Case{"properties out of range", badProperties, content.size()},
                        Case{"cut in half", cut, content.size()},
                        Case{"a flipped byte", flipped, content.size(), false},
                        Case{"a longer content claimed", packed, content.size() + 1000},
                        Case{"noise", test::NoiseBytes(5000, 3), 100000},
                        Case{"only properties", Buffer(packed.begin(), packed.begin() + 5), 10}}) {
    Buffer out(c.outSize);
    LzmaUnpacker unpacker(out.data(), out.size());
    unpacker.Feed(c.stream.data(), c.stream.size());
    if (c.mustFail) {
      EXPECT_FALSE(unpacker.Finished()) << c.what;
    }
    EXPECT_LE(unpacker.Produced(), c.outSize) << c.what;
  }
}

}  // namespace
}  // namespace qvp::archive
