// Blocks are trusted by the SHA-256 the table holds for each piece of them,
// not by their CRC-32, which anyone can make right: a block forged with its
// CRCs kept is refused at verification and when read, in a data file or in
// the setup's own file; and a piece of a block changed after it was verified
// gives no entry that takes bytes from it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "archive/block_writer.h"
#include "archive/crc32.h"
#include "archive/pak.h"
#include "support/scratch.h"
#include "support/setup_builder.h"

namespace qvp::archive {
namespace {

constexpr std::uint64_t kLimit = 10'000'000;

struct Planned {
  AnsiString Name;
  Buffer Content;
};

// A block of one or more entries laid end to end.
struct PlannedBlock {
  BlockMethod Method;
  std::vector<Planned> Entries;
};

Buffer Joined(const PlannedBlock& block) {
  Buffer content;
  for (const Planned& entry : block.Entries)
    content.insert(content.end(), entry.Content.begin(), entry.Content.end());
  return content;
}

// The blocks written in order into a setup whose own file holds them, or
// whose data file does; group 1, entries in table order.
void Write(const AnsiString& path, const std::vector<PlannedBlock>& blocks, bool inDataFile) {
  test::WriteWholeFile(path, test::TextBytes("MZ stand-in for the stub"));
  BlockArchiveWriter writer(path, false);
  if (inDataFile) writer.SplitAt(kLimit, kLimit, [&](unsigned n) { return DataFilePath(path, n); });
  for (const PlannedBlock& block : blocks)
    for (const Planned& entry : block.Entries) writer.AddEntry(entry.Name, 1);
  int index = 0;
  for (const PlannedBlock& block : blocks) {
    const Buffer content = Joined(block);
    const PackedBlock packed =
        block.Method == BlockMethod::Raw
            ? RawBlock(content.data(), content.size())
            : PackBlock(content.data(), content.size(),
                        block.Method == BlockMethod::Zlib ? Compression::Zlib : Compression::Lzma, 1u << 20);
    ASSERT_EQ(packed.Method, block.Method);
    const std::optional<std::uint32_t> at = writer.WriteBlock(packed, !inDataFile);
    ASSERT_TRUE(at);
    std::uint32_t offset = 0;
    for (const Planned& entry : block.Entries) {
      writer.PlaceEntry(index++, *at, offset, entry.Content.size(),
                        Crc32Of(entry.Content.data(), entry.Content.size()));
      offset += static_cast<std::uint32_t>(entry.Content.size());
    }
  }
  ASSERT_TRUE(writer.WriteDirectory());
}

// The file a block lies in, and its stored bytes there.
struct StoredBlock {
  AnsiString File;
  TPakBlock Record;
};

StoredBlock Locate(const AnsiString& path, std::uint32_t block) {
  TPak pak(path);
  const TPakBlock& record = pak.Blocks().at(block);
  return {record.DataFile == 0 ? path : DataFilePath(path, record.DataFile), record};
}

void Overwrite(const AnsiString& file, std::uint64_t at, const Buffer& bytes) {
  // Written past the platform layer, as another program would write.
  std::fstream out(test::NativePath(file), std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(out) << file;
  out.seekp(static_cast<std::streamoff>(at));
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << file;
}

Buffer Repeated(const char* text, std::size_t size) {
  Buffer content;
  while (content.size() < size)
    content.push_back(static_cast<std::uint8_t>(text[content.size() % std::strlen(text)]));
  return content;
}

TPak::StreamOutcome Stream(TPak& pak, int index, Buffer& content) {
  content.clear();
  return pak.StreamEntry(index, [&](const std::uint8_t* data, std::size_t n) {
    content.insert(content.end(), data, data + n);
    return true;
  });
}

class BlockHashes : public ::testing::Test {
 protected:
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove(test::NativePath(DataFilePath(file_.Path(), 1)), ec);
  }
  const AnsiString& Path() const { return file_.Path(); }

 private:
  test::ScratchFile file_{"hashed", ".exe"};
};

// Other content put in a block's place with the block's CRC and the entry's
// CRC made right, as an attacker who can write the download folder would:
// raw content replaced, or LZMA packed again from other text whose CRC was
// forged, padded after the stream's end and its padding forged to the
// block's CRC. Each forgery passes every CRC; the hash refuses it, at
// verification and when read.
TEST_F(BlockHashes, ABlockForgedWithItsCrcsKeptIsRefused) {
  struct Case {
    const char* what;
    BlockMethod method;
    bool inDataFile;
  };
  const Case cases[] = {
      {"raw, in a data file", BlockMethod::Raw, true},
      {"raw, in the setup's own file", BlockMethod::Raw, false},
      {"LZMA, in a data file", BlockMethod::Lzma, true},
      {"LZMA, in the setup's own file", BlockMethod::Lzma, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Buffer genuine =
        c.method == BlockMethod::Raw ? test::NoiseBytes(300'000, 1) : test::TextLike(100'000, 2);
    Write(Path(), {{c.method, {{"media.ogg", genuine}}}}, c.inDataFile);
    const StoredBlock block = Locate(Path(), 0);
    EXPECT_EQ(block.Record.DataFile, c.inDataFile ? 1 : 0);
    const std::uint32_t contentCrc = Crc32Of(genuine.data(), genuine.size());
    Buffer forgedContent = c.method == BlockMethod::Raw ? test::NoiseBytes(genuine.size(), 99)
                                                        : Repeated("forged line\r\n", genuine.size());
    test::ForgeCrc(forgedContent.data(), forgedContent.size(), forgedContent.size() - 4, contentCrc);
    Buffer forged = forgedContent;
    if (c.method == BlockMethod::Lzma) {
      forged = PackBlock(forgedContent.data(), forgedContent.size(), Compression::Lzma, 1u << 20).Stored;
      ASSERT_LE(forged.size() + 4, block.Record.StoredSize);
      forged.resize(block.Record.StoredSize, 0);
      test::ForgeCrc(forged.data(), forged.size(), forged.size() - 4, block.Record.CRC);
    }
    ASSERT_EQ(Crc32Of(forgedContent.data(), forgedContent.size()), contentCrc);
    ASSERT_EQ(Crc32Of(forged.data(), forged.size()), block.Record.CRC);
    Overwrite(block.File, block.Record.Offset, forged);

    TPak pak(Path());
    ASSERT_TRUE(pak.IsArchive());
    ASSERT_FALSE(pak.OpenDataFiles());
    EXPECT_FALSE(pak.VerifyEntry(0));
    EXPECT_EQ(pak.LastDamagedFile(), block.File);
    Buffer content;
    EXPECT_EQ(Stream(pak, 0, content), TPak::StreamOutcome::Damaged);
    EXPECT_FALSE(pak.ReadContent(0));
  }
}

#ifndef _WIN32
Buffer ReadStoredBytes(const StoredBlock& block) {
  // Read past the platform layer too: the setup holds the file.
  std::ifstream in(test::NativePath(block.File), std::ios::binary);
  in.seekg(static_cast<std::streamoff>(block.Record.Offset));
  Buffer stored(block.Record.StoredSize);
  in.read(reinterpret_cast<char*>(stored.data()), static_cast<std::streamsize>(stored.size()));
  EXPECT_TRUE(in.good()) << block.File;
  return stored;
}

// The block's stored bytes near their end changed, their CRC made right again.
Buffer ChangedKeepingCrc(Buffer stored) {
  const std::uint32_t crc = Crc32Of(stored.data(), stored.size());
  test::ChangeKeepingCrc(stored.data() + stored.size() - 68, 64);
  EXPECT_EQ(Crc32Of(stored.data(), stored.size()), crc);
  return stored;
}

// A data file is held so that no other program can write it while the setup
// runs (tested with the installation); the host's locks do not keep a write
// from going through, so here a block changes after verification as if one
// got past them, in its last hash piece. Every entry that takes bytes from
// that piece is refused, however the group is decoded: in a packed block of
// one piece every entry of it, the one before the change too; in a raw block
// of three pieces the entry that lies in the first two reads as it is. The
// other blocks' entries read as they are.
TEST_F(BlockHashes, ABlockChangedAfterVerificationGivesNoEntryOfThePieceThatChanged) {
  const std::vector<PlannedBlock> blocks = {
      {BlockMethod::Raw, {{"media.ogg", test::NoiseBytes(200'000, 3)}}},
      {BlockMethod::Raw,
       {{"first.bin", test::NoiseBytes(50'000, 4)}, {"second.bin", test::NoiseBytes(60'000, 5)}}},
      {BlockMethod::Lzma, {{"one.txt", test::TextLike(300'000, 6)}, {"two.txt", test::TextLike(200'000, 7)}}},
      {BlockMethod::Zlib,
       {{"three.txt", test::TextLike(40'000, 8)}, {"four.txt", test::TextLike(30'000, 9)}}},
      {BlockMethod::Raw,
       {{"front.bin", test::NoiseBytes(300'000, 10)}, {"back.bin", test::NoiseBytes(300'000, 11)}}},
  };
  for (const unsigned decoders : {1u, 3u}) {
    for (std::uint32_t changed = 0; changed < blocks.size(); ++changed) {
      SCOPED_TRACE("block " + std::to_string(changed) + ", " + std::to_string(decoders) + " decoders");
      Write(Path(), blocks, true);
      TPak pak(Path());
      ASSERT_FALSE(pak.OpenDataFiles());
      for (int i = 0; i < pak.FileCount(); ++i) ASSERT_TRUE(pak.VerifyEntry(i)) << i;
      const StoredBlock block = Locate(Path(), changed);
      const bool raw = block.Record.Method == BlockMethod::Raw;
      ASSERT_TRUE(raw || block.Record.StoredSize <= kHashPiece) << "a packed block of one piece";
      const std::uint64_t lastPiece = (HashPieces(block.Record.StoredSize) - 1) * kHashPiece;
      Overwrite(block.File, block.Record.Offset, ChangedKeepingCrc(ReadStoredBytes(block)));

      DecodingAhead ahead(pak, 1, decoders);
      int index = 0;
      for (std::uint32_t b = 0; b < blocks.size(); ++b) {
        std::uint64_t end = 0;  // of the entry, in its block
        for (const Planned& entry : blocks[b].Entries) {
          end += entry.Content.size();
          Buffer content;
          const TPak::StreamOutcome outcome = Stream(pak, index++, content);
          if (b == changed && (!raw || end > lastPiece)) {
            EXPECT_EQ(outcome, TPak::StreamOutcome::Damaged) << entry.Name;
          } else {
            EXPECT_EQ(outcome, TPak::StreamOutcome::Done) << entry.Name;
            EXPECT_EQ(content, entry.Content) << entry.Name;
          }
        }
      }
    }
  }
}
#endif

}  // namespace
}  // namespace qvp::archive
