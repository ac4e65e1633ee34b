// Setup archives in blocks: entries of a group packed together, large ones in
// independent blocks, LZMA or zlib; read back through every way the setup
// reads an entry, and refused when a block or its record is damaged.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "archive/block_writer.h"
#include "archive/crc32.h"
#include "archive/lzma.h"
#include "archive/pak.h"
#include "archive/pak_format.h"
#include "archive/x86_filter.h"
#include "base/sha256.h"
#include "builder/listing.h"
#include "builder/setup_writer.h"
#include "support/scratch.h"

namespace qvp::archive {
namespace {

using builder::ArchiveSettings;
using builder::PlannedEntry;
using test::ScratchFile;
using test::TextLike;

constexpr std::uint32_t kMiB = 1024 * 1024;
// Small blocks, so that a few MiB already make several.
constexpr std::uint32_t kBlock = 256 * 1024;

std::vector<PlannedEntry> SampleEntries() {
  std::vector<PlannedEntry> entries;
  entries.push_back({"SetupInfo", 0, TextLike(300, 1), {}});
  entries.push_back({"CompiledLines", 0, TextLike(5000, 2), {}});
  for (std::uint32_t i = 0; i < 30; ++i)  // many small similar files share blocks
    entries.push_back({"docs\\page" + std::to_string(i) + ".html", 1, TextLike(12000 + 97 * i, 3 + i), {}});
  entries.push_back({"empty.txt", 1, {}, {}});
  entries.push_back({"media.ogg", 1, test::NoiseBytes(300000, 9), {}});       // does not pack: stored raw
  entries.push_back({"big.dat", 1, TextLike(kBlock * 5 / 2 + 123, 77), {}});  // spans several blocks
  entries.push_back({"other.txt", 2, TextLike(1000, 5), {}});
  Buffer program = test::TextBytes("MZ");  // a program: packed through the call filter
  for (std::uint32_t i = 0; program.size() < 200000; ++i) {
    const Buffer code = TextLike(40, i % 50);
    program.insert(program.end(), code.begin(), code.end());
    program.push_back(0xE8);
    for (int b = 0; b < 4; ++b) program.push_back(static_cast<std::uint8_t>((0x1000u - 45 * i) >> (8 * b)));
  }
  entries.push_back({"bin\\game.exe", 3, program, {}});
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

  TPak pak(file.Path());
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
  EXPECT_EQ(blocks[blockOf("bin\\game.exe")].Method,
            GetParam().method == Compression::Lzma ? BlockMethod::LzmaX86 : BlockMethod::Zlib);
}

INSTANTIATE_TEST_SUITE_P(Pak, BlockForms,
                         ::testing::Values(Form{"LzmaSolid", Compression::Lzma, true},
                                           Form{"ZlibSolid", Compression::Zlib, true},
                                           Form{"LzmaOneByOne", Compression::Lzma, false}),
                         [](const ::testing::TestParamInfo<Form>& form) {
                           return std::string(form.param.name);
                         });

// Text and noise interleaved in one group, a large file whose middle does
// not pack, and copies of earlier files in another group: a raw one, a large
// packed one, and a small packed one (stored again: alone it would cost its
// block's context more than it saves).
std::vector<PlannedEntry> MixedEntries() {
  std::vector<PlannedEntry> entries;
  entries.push_back({"SetupInfo", 0, TextLike(300, 1), {}});
  for (std::uint32_t i = 0; i < 12; ++i) {
    entries.push_back({"text" + std::to_string(i) + ".txt", 1, TextLike(20000 + 13 * i, 10 + i), {}});
    entries.push_back({"noise" + std::to_string(i) + ".ogg", 1, test::NoiseBytes(30000 + i, 40 + i), {}});
  }
  Buffer mixed = TextLike(2 * ProbeSize, 3);
  const Buffer noise = test::NoiseBytes(ProbeSize, 4), more = TextLike(ProbeSize, 5);
  mixed.insert(mixed.end(), noise.begin(), noise.end());
  mixed.insert(mixed.end(), more.begin(), more.end());
  entries.push_back({"mixed.dat", 1, mixed, {}});
  entries.push_back({"big.txt", 1, TextLike(200000, 6), {}});
  const Buffer big = entries.back().Content;
  entries.push_back({"copy\\noise3.ogg", 2, entries[8].Content, {}});
  entries.push_back({"copy\\big.txt", 2, big, {}});
  entries.push_back({"copy\\text0.txt", 2, entries[1].Content, {}});
  entries.push_back({"copy\\again\\noise3.ogg", 2, entries[8].Content, {}});
  return entries;
}

class Layouts : public ::testing::TestWithParam<Compression> {};

TEST_P(Layouts, ContentIsLaidOutByKindAndIdenticalContentStoredOnce) {
  ScratchFile file("layout");
  const std::vector<PlannedEntry> entries = MixedEntries();
  Build(file.Path(), entries, Settings(GetParam(), true));
  TPak pak(file.Path());
  ASSERT_TRUE(pak.IsArchive());
  ASSERT_EQ(pak.FileCount(), static_cast<int>(entries.size()));
  auto indexOf = [&](const char* name) {
    for (int i = 0; i < pak.FileCount(); ++i)
      if (pak.Entry(i)->Name == name) return i;
    return -1;
  };
  // The methods of the blocks an entry lies in.
  auto methods = [&](int index) {
    const TPakFile& entry = *pak.Entry(index);
    std::vector<BlockMethod> found;
    std::uint64_t left = entry.OrigSize + entry.BlockOffset;
    for (std::uint32_t b = entry.Block; left > 0; ++b) {
      found.push_back(pak.Blocks()[b].Method);
      left -= std::min<std::uint64_t>(left, pak.Blocks()[b].OrigSize);
    }
    return found;
  };
  for (int i = 1; i <= 24; ++i) {
    const bool noise = i % 2 == 0;
    for (BlockMethod method : methods(i)) EXPECT_EQ(method == BlockMethod::Raw, noise) << pak.Entry(i)->Name;
  }
  const std::vector<BlockMethod> mixed = methods(indexOf("mixed.dat"));
  EXPECT_EQ(std::count(mixed.begin(), mixed.end(), BlockMethod::Raw), 4)
      << "its middle MiB, in blocks of 256 KiB";
  EXPECT_NE(mixed.front(), BlockMethod::Raw);
  EXPECT_NE(mixed.back(), BlockMethod::Raw);

  const auto samePlace = [&](const char* a, const char* b) {
    const TPakFile& x = *pak.Entry(indexOf(a));
    const TPakFile& y = *pak.Entry(indexOf(b));
    return x.Block == y.Block && x.BlockOffset == y.BlockOffset;
  };
  EXPECT_TRUE(samePlace("noise3.ogg", "copy\\noise3.ogg"));
  EXPECT_TRUE(samePlace("noise3.ogg", "copy\\again\\noise3.ogg"));
  EXPECT_TRUE(samePlace("big.txt", "copy\\big.txt"));
  EXPECT_EQ(pak.Entry(indexOf("big.txt"))->BlockOffset, 0u) << "packed bytes repeated begin a block";
  EXPECT_FALSE(samePlace("text0.txt", "copy\\text0.txt"));
  // Raw bytes are stored once: the noise, and the middle of the mixed file.
  std::uint64_t raw = 0, noise = ProbeSize;
  for (const TPakBlock& block : pak.Blocks())
    if (block.Method == BlockMethod::Raw) raw += block.StoredSize;
  for (int i = 2; i <= 24; i += 2) noise += pak.Entry(i)->OrigSize;
  EXPECT_EQ(raw, noise);

  // Read in table order, as extraction does, then against it.
  for (int pass = 0; pass < 2; ++pass) {
    for (int k = 0; k < pak.FileCount(); ++k) {
      const int i = pass == 0 ? k : pak.FileCount() - 1 - k;
      TPak::StreamOutcome outcome{};
      EXPECT_EQ(Streamed(pak, i, outcome), entries[static_cast<std::size_t>(i)].Content)
          << pak.Entry(i)->Name;
      EXPECT_EQ(outcome, TPak::StreamOutcome::Done) << pak.Entry(i)->Name;
      EXPECT_TRUE(pak.VerifyEntry(i)) << pak.Entry(i)->Name;
    }
  }

  // Damage to bytes stored once refuses every copy.
  struct Damage {
    const char* name;
    int copies;
    std::uint32_t block, blockOffset;
    std::uint64_t at;
  };
  std::vector<Damage> damages;
  for (const auto& [name, copies] : {std::pair<const char*, int>{"noise3.ogg", 3}, {"big.txt", 2}}) {
    const TPakFile& original = *pak.Entry(indexOf(name));
    const TPakBlock& block = pak.Blocks()[original.Block];
    damages.push_back({name, copies, original.Block, original.BlockOffset,
                       block.Method == BlockMethod::Raw ? block.Offset + original.BlockOffset + 3
                                                        : block.Offset + block.StoredSize / 2});
  }
  pak.Close();
  const Buffer good = test::ReadWholeFile(file.Path());
  for (const Damage& damage : damages) {
    Buffer bad = good;
    bad[damage.at] ^= 0x10;
    test::WriteWholeFile(file.Path(), bad);
    TPak damaged(file.Path());
    int refused = 0;
    for (int i = 0; i < damaged.FileCount(); ++i) {
      const TPakFile& entry = *damaged.Entry(i);
      if (entry.Block != damage.block || entry.BlockOffset != damage.blockOffset) continue;
      EXPECT_FALSE(damaged.VerifyEntry(i)) << entry.Name;
      EXPECT_FALSE(damaged.ReadContent(i)) << entry.Name;
      ++refused;
    }
    EXPECT_EQ(refused, damage.copies) << damage.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Pak, Layouts, ::testing::Values(Compression::Lzma, Compression::Zlib),
                         [](const ::testing::TestParamInfo<Compression>& method) {
                           return std::string(method.param == Compression::Lzma ? "Lzma" : "Zlib");
                         });

TEST(PakBlocks, TheSameInputGivesTheSameBytesOnAnyNumberOfThreads) {
  for (const auto& entries : {SampleEntries(), MixedEntries()}) {
    ScratchFile one("one");
    Build(one.Path(), entries, Settings(Compression::Lzma, true), 1);
    const Buffer expected = test::ReadWholeFile(one.Path());
    for (unsigned threads : {2u, 3u, 8u}) {
      ScratchFile many("many");
      Build(many.Path(), entries, Settings(Compression::Lzma, true), threads);
      EXPECT_EQ(test::ReadWholeFile(many.Path()), expected) << threads << " threads";
    }
  }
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
  TPak pak(file.Path());
  EXPECT_EQ(pak.Header().Version, kPakVersionChecked);
  EXPECT_FALSE(pak.Entry(1)->InBlocks());
  EXPECT_EQ(pak.ReadContent(1), entries[1].Content);
}

// Bytes from a small alphabet: LZMA packs them to about half, so that a
// block's stored bytes take several reads.
Buffer HalfPacking(std::size_t size, std::uint32_t seed) {
  Buffer bytes = test::NoiseBytes(size, seed);
  for (std::uint8_t& b : bytes) b &= 0x0F;
  return bytes;
}

// The entries of a solid block read in order unpack it once, resuming where
// the last one stopped: reads of other blocks in between, from the same file,
// leave it where it was.
TEST(PakBlocks, ASolidBlockResumesAfterOtherBlocksWereRead) {
  ScratchFile file("resume");
  const std::vector<PlannedEntry> entries = {{"SetupInfo", 0, TextLike(3000, 1), {}},
                                             {"first.dat", 1, HalfPacking(700'000, 2), {}},
                                             {"second.dat", 1, HalfPacking(500'000, 3), {}}};
  ArchiveSettings settings = Settings(Compression::Lzma, true);
  settings.BlockSize = 2 * kMiB;
  Build(file.Path(), entries, settings);
  TPak pak(file.Path());
  ASSERT_EQ(pak.Entry(1)->Block, pak.Entry(2)->Block);
  const TPakBlock& shared = pak.Blocks()[pak.Entry(1)->Block];
  ASSERT_EQ(shared.Method, BlockMethod::Lzma);
  ASSERT_GT(shared.StoredSize, 2 * kStreamChunk) << "read in several pieces";
  TPak::StreamOutcome outcome{};
  EXPECT_EQ(Streamed(pak, 1, outcome), entries[1].Content);
  EXPECT_EQ(outcome, TPak::StreamOutcome::Done);
  EXPECT_TRUE(pak.VerifyEntry(0));  // another block of the same file, read only for its CRC
  EXPECT_EQ(Streamed(pak, 2, outcome), entries[2].Content);
  EXPECT_EQ(outcome, TPak::StreamOutcome::Done);
}

// One damaged block fails start-up's check for exactly the entries that lie
// in it; read, an entry of it gives its own content or nothing, never other
// bytes, and the entry where the damage lies is refused. A damaged block
// record refuses all of them by their records.
TEST(PakBlocks, DamageRefusesTheEntriesOfItsBlockOnly) {
  ScratchFile file("damage");
  const std::vector<PlannedEntry> entries = SampleEntries();
  Build(file.Path(), entries, Settings(Compression::Lzma, true));
  const Buffer good = test::ReadWholeFile(file.Path());
  std::uint32_t damagedBlock = 0;
  std::uint64_t storedAt = 0, recordAt = 0;
  {
    TPak pak(file.Path());
    damagedBlock = pak.Entry(5)->Block;  // docs\page3.html, in the first shared block
    const TPakBlock& block = pak.Blocks()[damagedBlock];
    storedAt = block.Offset + block.StoredSize / 2;
    const std::uint64_t tableAt =
        good.size() - kPakHeaderSize - static_cast<std::uint32_t>(pak.Header().TableOffset);
    // Its stored size (the table is raw: few entries).
    recordAt = tableAt + 1 + 4 + kDataFileSectionSize + 1 + 2 + 8;
    for (std::uint32_t b = 0; b < damagedBlock; ++b)
      recordAt += BlockRecordSize(pak.Blocks()[b], kPakVersionHashed);
  }
  for (const std::uint64_t at : {storedAt, recordAt}) {
    Buffer bad = good;
    bad[at] ^= 0x04;
    test::WriteWholeFile(file.Path(), bad);
    TPak pak(file.Path());
    ASSERT_TRUE(pak.IsArchive());
    int inDamagedBlock = 0, refused = 0;
    for (int i = 0; i < pak.FileCount(); ++i) {
      const TPakFile& entry = *pak.Entry(i);
      if (entry.OrigSize == 0) continue;
      const std::uint64_t end = entry.BlockOffset + entry.OrigSize;
      const bool inBlock = entry.Block <= damagedBlock &&
                           (entry.Block == damagedBlock || end > pak.Blocks()[entry.Block].OrigSize);
      const bool verified = pak.VerifyEntry(i);
      if (entry.Block == damagedBlock) {
        EXPECT_FALSE(verified) << entry.Name;
        const std::optional<Buffer> content = pak.ReadContent(i);
        if (content) {
          EXPECT_EQ(*content, entries[static_cast<std::size_t>(i)].Content) << entry.Name;
        }
        TPak::StreamOutcome outcome{};
        Streamed(pak, i, outcome);
        EXPECT_EQ(outcome == TPak::StreamOutcome::Damaged, !content) << entry.Name;
        refused += content ? 0 : 1;
        ++inDamagedBlock;
      } else if (!inBlock) {
        EXPECT_TRUE(verified) << entry.Name;
        EXPECT_EQ(pak.ReadContent(i), entries[static_cast<std::size_t>(i)].Content) << entry.Name;
      }
    }
    EXPECT_GT(inDamagedBlock, 1) << "a shared block holds several entries";
    EXPECT_GE(refused, 1);
    if (at == recordAt) {
      EXPECT_EQ(refused, inDamagedBlock);
    }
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
      BlockArchiveWriter pak(file.Path(), true);
      pak.AddEntry("a.txt", 1);
      PackedBlock block = lzma;
      block.Method = claim.method;
      block.OrigSize = claim.origSize;
      const std::optional<std::uint32_t> index = pak.WriteBlock(block);
      ASSERT_TRUE(index);
      // The entry takes the whole block where the claim allows, so that reading it reaches the block's end.
      const std::uint32_t size = claim.origSize <= content.size() ? claim.origSize : 1000;
      std::uint32_t crc = 0;
      CalcCRC32(content.data(), size, crc);
      pak.PlaceEntry(0, *index, 0, size, crc);
      ASSERT_TRUE(pak.WriteDirectory());
    }
    TPak pak(file.Path());
    ASSERT_TRUE(pak.IsArchive()) << claim.what;
    EXPECT_FALSE(pak.VerifyEntry(0) && pak.ReadContent(0)) << claim.what;
    EXPECT_FALSE(pak.ReadContent(0)) << claim.what;
  }
}

// The call filter is undone exactly on any bytes, code or not, up to the last
// byte: what decides where it goes is never what it changes.
TEST(X86Filter, UndoesItselfOnAnyBytes) {
  Buffer calls;
  for (std::uint32_t i = 0; i < 5000; ++i) {  // calls and jumps, near and far, back to back
    calls.push_back(i % 3 == 0 ? 0xE9 : 0xE8);
    const std::uint32_t target = i % 4 == 0 ? 0x00FFFFF0u + i : (i % 4 == 1 ? 0xFF000000u + i : i * 77);
    for (int b = 0; b < 4; ++b) calls.push_back(static_cast<std::uint8_t>(target >> (8 * b)));
  }
  Buffer opcodes(4000, 0xE8);  // every byte an opcode
  Buffer edges = test::NoiseBytes(40, 3);
  for (std::size_t i = 0; i < edges.size(); i += 3) edges[i] = 0xE8;
  for (const Buffer& original : {calls, opcodes, test::NoiseBytes(100000, 5), edges}) {
    for (std::size_t size :
         {std::size_t{0}, std::size_t{4}, std::size_t{5}, std::size_t{9}, original.size()}) {
      size = std::min(size, original.size());
      Buffer data(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(size));
      X86FilterEncode(data.data(), data.size());
      X86FilterDecode(data.data(), data.size());
      EXPECT_EQ(data, Buffer(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(size))) << size;
    }
  }
  Buffer filtered = calls;
  X86FilterEncode(filtered.data(), filtered.size());
  EXPECT_NE(filtered, calls) << "near targets are rewritten";
  // Undone as the content arrives in pieces, handed on a limited amount at a time.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}, filtered.size()}) {
    X86Unfilter unfilter;
    Buffer out;
    const auto take = [&](const std::uint8_t* data, std::size_t n) { out.insert(out.end(), data, data + n); };
    for (std::size_t at = 0; at < filtered.size(); at += piece) {
      unfilter.Put(filtered.data() + at, std::min(piece, filtered.size() - at));
      while (unfilter.Take(1000, take) > 0) {
      }
    }
    unfilter.Finish();
    unfilter.Take(filtered.size(), take);
    EXPECT_EQ(out, calls) << piece;
  }
  const std::uint8_t elf[20] = {0x7F, 'E', 'L', 'F', 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 62, 0};
  EXPECT_TRUE(LooksLikeX86Program(elf, sizeof elf));
  EXPECT_TRUE(LooksLikeX86Program(test::TextBytes("MZ").data(), 2));
  EXPECT_FALSE(LooksLikeX86Program(elf, 19));
  EXPECT_FALSE(LooksLikeX86Program(test::TextBytes("text").data(), 4));
}

// Unpacks a whole stream fed in input pieces of one size, asking for wanted bytes at a time.
struct Unpacked {
  Buffer content;
  bool finished = false;
  std::size_t produced = 0;
};
Unpacked UnpackAll(const Buffer& stream, std::size_t outSize, std::size_t piece, std::size_t wanted) {
  Unpacked result;
  LzmaUnpacker unpacker(outSize);
  const auto sink = [&](const std::uint8_t* data, std::size_t n) {
    EXPECT_LE(n, wanted);
    result.content.insert(result.content.end(), data, data + n);
    return true;
  };
  for (std::size_t at = 0; at < stream.size() && !unpacker.Failed();) {
    const std::size_t n = std::min(piece, stream.size() - at);
    std::size_t used = 0;
    // The same input again until it is used or nothing more comes out of it.
    while (used < n && !unpacker.Failed()) {
      const std::size_t before = unpacker.Produced();
      const std::size_t took = unpacker.Unpack(stream.data() + at + used, n - used, wanted, sink);
      used += took;
      if (took == 0 && unpacker.Produced() == before) break;
    }
    at += std::max<std::size_t>(used, 1);
  }
  // The end of a match may still be due with all input used.
  for (std::size_t before = ~std::size_t{0}; before != unpacker.Produced();) {
    before = unpacker.Produced();
    unpacker.Unpack(nullptr, 0, wanted, sink);
  }
  unpacker.Unpack(nullptr, 0, 0, sink);
  result.finished = unpacker.Finished();
  result.produced = unpacker.Produced();
  return result;
}

// Through a window smaller than the content and larger, fed and asked in any pieces.
TEST(Lzma, StreamsUnpackFedAndAskedInAnyPieces) {
  const Buffer content = TextLike(300000, 12);
  for (const std::uint32_t dictionary : {64u * 1024, kMiB}) {
    const std::optional<Buffer> packed = LzmaPack(content.data(), content.size(), dictionary, content.size());
    ASSERT_TRUE(packed);
    EXPECT_LT(packed->size(), content.size() / 4);
    for (const auto& [piece, wanted] : {std::pair<std::size_t, std::size_t>{1, 1000},
                                        {7, 100000},
                                        {4096, 1},
                                        {packed->size(), 256 * 1024}}) {
      const Unpacked unpacked = UnpackAll(*packed, content.size(), piece, wanted);
      EXPECT_TRUE(unpacked.finished) << dictionary << " " << piece << " " << wanted;
      EXPECT_EQ(unpacked.content, content) << dictionary << " " << piece << " " << wanted;
    }
  }
  EXPECT_FALSE(LzmaPack(content.data(), content.size(), kMiB, 100)) << "no stream within the limit";
}

// No content byte belongs to two entries: a record that claims bytes of
// another is refused, so that no table makes a walk over blocks take each one
// many times.
// Where a table may place an entry. No byte belongs to two entries unless
// one repeats another whole; entries in packed blocks lie in table order; a
// repeat of packed bytes begins where its block begins (and ends where a zlib
// block ends), so that reading it again unpacks nothing else. Raw blocks are
// read where they lie, in any order.
TEST(PakBlocks, ATablePlacesEntriesOnlyWhereReadingThemStaysBounded) {
  const Buffer text = TextLike(4000, 6);
  const Buffer noise = test::NoiseBytes(4000, 6);
  auto crcOf = [](const Buffer& bytes, std::size_t from, std::size_t n) {
    return Crc32Of(bytes.data() + from, n);
  };
  struct Place {
    std::uint32_t block, offset, size, crc;
  };
  struct Case {
    const char* what;
    Compression method;
    std::vector<Place> places;  // block 0 holds text packed, block 1 noise stored raw
    std::vector<bool> accepted;
  };
  const std::uint32_t whole = crcOf(text, 0, 4000), head = crcOf(text, 0, 1000),
                      tail = crcOf(text, 3000, 1000);
  const std::uint32_t noiseHead = crcOf(noise, 0, 1000), noiseTail = crcOf(noise, 3000, 1000);
  const std::vector<Case> cases = {
      {"a whole repeat of packed bytes",
       Compression::Lzma,
       {{0, 0, 4000, whole}, {0, 0, 4000, whole}},
       {true, true}},
      {"a repeat of the first part of an LZMA block",
       Compression::Lzma,
       {{0, 0, 1000, head}, {0, 1000, 3000, crcOf(text, 1000, 3000)}, {0, 0, 1000, head}},
       {true, true, true}},
      {"a repeat of the first part of a zlib block",
       Compression::Zlib,
       {{0, 0, 1000, head}, {0, 1000, 3000, crcOf(text, 1000, 3000)}, {0, 0, 1000, head}},
       {true, true, false}},
      {"a repeat inside an LZMA block",
       Compression::Lzma,
       {{0, 0, 3000, crcOf(text, 0, 3000)}, {0, 3000, 1000, tail}, {0, 3000, 1000, tail}},
       {true, true, false}},
      {"a repeat of another size",
       Compression::Lzma,
       {{0, 0, 4000, whole}, {0, 0, 1000, head}},
       {true, false}},
      {"a repeat of another CRC", Compression::Lzma, {{0, 0, 1000, head}, {0, 0, 1000, tail}}, {true, false}},
      {"bytes of another entry in part",
       Compression::Lzma,
       {{0, 0, 4000, whole}, {0, 3999, 1, crcOf(text, 3999, 1)}},
       {true, false}},
      {"packed entries against the table's order",
       Compression::Lzma,
       {{0, 3000, 1000, tail}, {0, 0, 1000, head}},
       {true, false}},
      {"raw entries in any order, repeated anywhere",
       Compression::Lzma,
       {{1, 3000, 1000, noiseTail}, {1, 0, 1000, noiseHead}, {1, 3000, 1000, noiseTail}, {0, 0, 1000, head}},
       {true, true, true, true}},
      {"packed entries in order around raw ones",
       Compression::Zlib,
       {{0, 0, 1000, head}, {1, 0, 1000, noiseHead}, {0, 3000, 1000, tail}, {1, 3000, 1000, noiseTail}},
       {true, true, true, true}},
  };
  for (const Case& c : cases) {
    ScratchFile file("placement");
    {
      BlockArchiveWriter pak(file.Path(), true);
      for (std::size_t i = 0; i < c.places.size(); ++i) pak.AddEntry("entry" + std::to_string(i), 1);
      ASSERT_EQ(pak.WriteBlock(PackBlock(text.data(), text.size(), c.method, kMiB)), 0u);
      ASSERT_EQ(pak.WriteBlock(RawBlock(noise.data(), noise.size())), 1u);
      for (std::size_t i = 0; i < c.places.size(); ++i) {
        const Place& place = c.places[i];
        pak.PlaceEntry(static_cast<int>(i), place.block, place.offset, place.size, place.crc);
      }
      ASSERT_TRUE(pak.WriteDirectory());
    }
    TPak pak(file.Path());
    ASSERT_TRUE(pak.IsArchive()) << c.what;
    ASSERT_NE(pak.Blocks()[0].Method, BlockMethod::Raw) << c.what;
    // Read in table order, as extraction does, then each again on its own.
    for (int pass = 0; pass < 2; ++pass) {
      for (std::size_t i = 0; i < c.places.size(); ++i) {
        const Place& place = c.places[i];
        const Buffer& source = place.block == 0 ? text : noise;
        const Buffer expected(source.begin() + place.offset, source.begin() + place.offset + place.size);
        const int index = static_cast<int>(i);
        EXPECT_EQ(pak.RecordIntact(index), c.accepted[i]) << c.what << ", entry " << i;
        EXPECT_EQ(pak.VerifyEntry(index), c.accepted[i]) << c.what << ", entry " << i;
        const std::optional<Buffer> content = pak.ReadContent(index);
        EXPECT_EQ(content.has_value(), c.accepted[i]) << c.what << ", entry " << i;
        if (content) {
          EXPECT_EQ(*content, expected) << c.what << ", entry " << i;
        }
      }
    }
  }
}

// A table of many entries is packed; it reads back, and damage to it, or a
// claim of its size beyond what its bytes can unpack to, leaves no archive.
TEST(PakBlocks, ATableOfManyEntriesIsPackedAndReadsBack) {
  std::vector<PlannedEntry> entries;
  for (std::uint32_t i = 0; i < 300; ++i)
    entries.push_back(
        {"data\\levels\\chapter" + std::to_string(i / 10) + "\\map" + std::to_string(i) + ".txt",
         1,
         TextLike(100 + i, i),
         {}});
  ScratchFile file("packedtable");
  Build(file.Path(), entries, Settings(Compression::Lzma, true));
  const Buffer good = test::ReadWholeFile(file.Path());
  std::size_t regionAt = 0;
  {
    TPak pak(file.Path());
    ASSERT_TRUE(pak.IsArchive());
    regionAt = good.size() - kPakHeaderSize - static_cast<std::uint32_t>(pak.Header().TableOffset);
    EXPECT_EQ(good[regionAt], 1) << "packed with LZMA";
    EXPECT_LT(static_cast<std::uint32_t>(pak.Header().TableOffset), 300u * 40)
        << "smaller than its names alone";
    for (int i = 0; i < pak.FileCount(); ++i) {
      EXPECT_EQ(pak.Entry(i)->Name, entries[static_cast<std::size_t>(i)].Name);
      EXPECT_EQ(pak.ReadContent(i), entries[static_cast<std::size_t>(i)].Content);
    }
  }
  for (const std::size_t at : {regionAt + 4, regionAt + 40, good.size() - kPakHeaderSize - 10}) {
    Buffer bad = good;
    bad[at] ^= 0x80;  // the size claim's top byte, the stream, the header's CRC
    test::WriteWholeFile(file.Path(), bad);
    TPak pak(file.Path());
    EXPECT_FALSE(pak.IsArchive()) << at - regionAt;
    EXPECT_TRUE(pak.TableDamaged()) << at - regionAt;
  }
}

// The block form as the format has it, built by hand with zlib's CRC (and
// the SHA-256 its own test holds to known answers): a raw block shared by two entries, one block of a name
// at the length limit, and an empty entry that lies nowhere. The writer
// writes version 16 byte for byte; tables of versions 4 and 8, as builders
// wrote them before blocks had hashes, still load and read back, checked by
// CRC alone.
std::string HandBuiltArchive(std::uint16_t version, const AnsiString& longName) {
  auto crc = [](const std::string& bytes) {
    return static_cast<std::uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
  };
  auto sha = [](const std::string& bytes) {
    const Sha256Digest digest = Sha256(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return std::string(digest.begin(), digest.end());
  };
  auto le = [](std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  const bool dataFiles = version != kPakVersionBlocks;
  std::string records, check;
  auto add = [&](const std::string& record) {
    records += record;
    le(check, crc(record), 4);
  };
  for (const auto& [offset, content] : {std::pair<std::uint64_t, std::string>{0, "xyz"}, {3, "q"}}) {
    std::string r;
    le(r, 0, 1);                 // raw
    if (dataFiles) le(r, 0, 2);  // in the setup's own file
    le(r, offset, 8);
    le(r, content.size(), 4);
    le(r, content.size(), 4);
    le(r, crc(content), 4);
    if (version == kPakVersionHashed) r += sha(content);  // its one hash piece
    add(r);
  }
  struct Entry {
    AnsiString name;
    std::uint16_t group;
    std::uint64_t size;
    std::uint32_t block, offset, crc;
  };
  for (const Entry& e : {Entry{"a.txt", 2, 1, 0, 0, crc("x")}, Entry{"b", 2, 2, 0, 1, crc("yz")},
                         Entry{longName, 2, 1, 1, 0, crc("q")}, Entry{"empty", 0, 0, kNoBlock, 0, 0}}) {
    std::string r;
    le(r, e.name.size(), 2);
    r += e.name;
    le(r, e.group, 2);
    le(r, e.size, 8);
    le(r, e.block, 4);
    le(r, e.offset, 4);
    le(r, e.crc, 4);
    add(r);
  }
  std::string leading;
  le(leading, 2, 4);  // blocks
  if (dataFiles) {
    // Version 8 needs a data file to name; version 16 names none here.
    le(leading, version == kPakVersionHashed ? 0 : 1, 2);
    leading += sha(records).substr(0, 16);  // the identity
  }
  le(check, crc(leading + check), 4);
  const std::string region = std::string(1, '\0') + leading + records + check;  // stored raw
  std::string header = "QVPF";
  le(header, version, 2);
  le(header, 4, 2);  // entries
  le(header, 0, 4);  // written into a new file
  le(header, region.size() + 8, 4);
  std::string tail;
  le(tail, crc(header), 4);
  le(tail, crc(tail), 4);
  return "xyzq" + region + tail + header;
}

TEST(PakBlocks, WrittenTableMatchesTheFormatByteForByteAndOlderTablesLoad) {
  const AnsiString longName(65535, 'n');
  ScratchFile file("bytes4");
  {
    BlockArchiveWriter pak(file.Path(), true);
    for (const AnsiString& name : {AnsiString("a.txt"), AnsiString("b"), longName, AnsiString("empty")})
      pak.AddEntry(name, name == "empty" ? 0 : 2);
    PackedBlock shared;
    shared.Stored = test::TextBytes("xyz");
    shared.OrigSize = 3;
    CalcCRC32(shared.Stored.data(), 3, shared.CRC);
    PackedBlock own = shared;
    own.Stored = test::TextBytes("q");
    own.OrigSize = 1;
    CalcCRC32(own.Stored.data(), 1, own.CRC);
    ASSERT_EQ(pak.WriteBlock(shared), 0u);
    ASSERT_EQ(pak.WriteBlock(own), 1u);
    pak.PlaceEntry(0, 0, 0, 1, Crc32Of(test::TextBytes("x").data(), 1));
    pak.PlaceEntry(1, 0, 1, 2, Crc32Of(test::TextBytes("yz").data(), 2));
    pak.PlaceEntry(2, 1, 0, 1, Crc32Of(test::TextBytes("q").data(), 1));
    pak.PlaceEntry(3, kNoBlock, 0, 0, 0);
    ASSERT_TRUE(pak.WriteDirectory());
  }
  EXPECT_EQ(test::TextOf(test::ReadWholeFile(file.Path())), HandBuiltArchive(kPakVersionHashed, longName));
  for (const std::uint16_t version : {kPakVersionHashed, kPakVersionDataFiles, kPakVersionBlocks}) {
    SCOPED_TRACE(version);
    const std::string bytes = HandBuiltArchive(version, longName);
    test::WriteWholeFile(file.Path(), Buffer(bytes.begin(), bytes.end()));
    TPak read(file.Path());
    ASSERT_TRUE(read.IsArchive());
    EXPECT_EQ(read.Header().Version, version);
    EXPECT_EQ(read.Blocks()[0].PieceHashes.size(), version == kPakVersionHashed ? 1u : 0u);
    // Version 8's data file is never opened: nothing here lies in it.
    EXPECT_EQ(read.DataFileCount(), version == kPakVersionDataFiles ? 1u : 0u);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(read.VerifyEntry(i)) << i;
    EXPECT_EQ(read.ReadContent(0), test::TextBytes("x"));
    EXPECT_EQ(read.ReadContent(1), test::TextBytes("yz"));
    EXPECT_EQ(read.ReadContent(2), test::TextBytes("q"));
    EXPECT_EQ(read.ReadContent(3), Buffer{});
    std::ostringstream listed, errors;
    EXPECT_EQ(builder::ListSetup(test::NativePath(file.Path()), listed, errors), 0) << errors.str();
    EXPECT_NE(listed.str().find(version == kPakVersionHashed ? "checked by the SHA-256" : "by CRC-32 alone"),
              std::string::npos)
        << listed.str();
  }
}

// The most packable block there is stays within what a reader accepts from
// its stored size (64 MiB of zeros pack to about 9.5 KB, a ratio of 7,000).
TEST(PakBlocks, ABlockOfZerosIsAccepted) {
  const Buffer zeros(kDefaultBlockSize, 0);
  ScratchFile file("zeros");
  {
    BlockArchiveWriter pak(file.Path(), true);
    pak.AddEntry("zeros.img", 1);
    const PackedBlock block = PackBlock(zeros.data(), zeros.size(), Compression::Lzma, kDefaultBlockSize);
    ASSERT_EQ(block.Method, BlockMethod::Lzma);
    const std::optional<std::uint32_t> index = pak.WriteBlock(block);
    ASSERT_TRUE(index);
    std::uint32_t crc = 0;
    CalcCRC32(zeros.data(), zeros.size(), crc);
    pak.PlaceEntry(0, *index, 0, kDefaultBlockSize, crc);
    ASSERT_TRUE(pak.WriteDirectory());
  }
  TPak pak(file.Path());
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
  Buffer hugeDictionary = packed;
  hugeDictionary[4] = 0x80;  // 2 GiB: past the largest block
  Buffer cut(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed.size() / 2));
  Buffer flipped = packed;
  flipped[packed.size() / 3] ^= 0x55;
  for (const Case& c :
       {Case{"context bits past the limit", wideContext, content.size()},
        Case{"properties out of range", badProperties, content.size()},
        Case{"a dictionary past the largest block", hugeDictionary, content.size()},
        Case{"cut in half", cut, content.size()}, Case{"a flipped byte", flipped, content.size(), false},
        Case{"a longer content claimed", packed, content.size() + 1000},
        Case{"noise", test::NoiseBytes(5000, 3), 100000},
        Case{"only properties", Buffer(packed.begin(), packed.begin() + 5), 10}}) {
    const Unpacked unpacked = UnpackAll(c.stream, c.outSize, 1000, 70000);
    if (c.mustFail) {
      EXPECT_FALSE(unpacked.finished) << c.what;
    }
    EXPECT_LE(unpacked.produced, c.outSize) << c.what;
    EXPECT_EQ(unpacked.content.size(), unpacked.produced) << c.what;
  }
}

}  // namespace
}  // namespace qvp::archive
