// VFS archives: contents in pieces, the tree, the hash index and the digest,
// checked through the tests' own reader of the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>

#include "platform/attributes.h"
#include "platform/file.h"
#include "platform/md5.h"
#include "platform/system.h"
#include "support/scratch.h"
#include "support/vfs_reader.h"
#include "vfs/create.h"
#include "vfs/format.h"
#include "vfs/listing.h"
#include "vfs/vfs_file.h"

namespace qvp::vfs {
namespace {

std::string Hex(const std::uint8_t* p, std::size_t n) {
  std::string s;
  char two[3];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02x", p[i]);
    s += two;
  }
  return s;
}

// MD5 works on blocks of 64 bytes, so the longer inputs cover its padding too: 62 characters leave
// no room for padding and length in the first block, and 80 digits run past it.
TEST(Md5, KnownAnswers) {
  const struct {
    const char* text;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) {
    platform::Md5 md5;
    ASSERT_TRUE(md5.Ready());
    // Fed in two parts, as the digest of an archive is fed in pieces.
    const std::string text = c.text;
    // The half rounds down: "a" goes in as 0 bytes and then 1, and "" as two updates of no bytes.
    ASSERT_TRUE(md5.Update(text.data(), text.size() / 2));
    ASSERT_TRUE(md5.Update(text.data() + text.size() / 2, text.size() - text.size() / 2));
    platform::Md5Digest digest{};
    ASSERT_TRUE(md5.Final(digest));
    EXPECT_EQ(Hex(digest.data(), digest.size()), c.digest) << '"' << c.text << '"';
  }
}

TEST(VfsFormat, RecordsRoundTripAndNamesUseAll65Bytes) {
  TVFSEntry entry;
  entry.Name = std::string(65, 'n');
  entry.Flags = kFlagFile | kFlagCompressed;
  entry.FileDate = 0x5A210000;
  entry.FirstBlock = 7;
  entry.StoredSize = 1234;
  entry.UnpackedSize = 99999;
  Buffer bytes;
  ByteWriter writer(bytes);
  EncodeRecord(writer, entry);
  ASSERT_EQ(bytes.size(), kRecordSize);
  EXPECT_EQ(bytes[64], 'n');  // no terminating zero
  // Checked on the raw bytes, since a round trip would also pass if both directions used the same
  // wrong offset.
  EXPECT_EQ(LoadLE32(bytes.data() + 76), 7u);
  ByteReader reader(bytes);
  const TVFSEntry back = DecodeRecord(reader);
  EXPECT_EQ(back.Name, entry.Name);
  EXPECT_EQ(back.StoredSize, 1234);
  EXPECT_EQ(back.UnpackedSize, 99999);

  THashRecord record{0x89ABCDEF, 9, 10, 11, 12, 0};
  Buffer index;
  ByteWriter indexWriter(index);
  EncodeHashRecord(indexWriter, record);
  ASSERT_EQ(index.size(), kIndexRecordSize);
  ByteReader indexReader(index);
  EXPECT_EQ(DecodeHashRecord(indexReader).Hash, 0x89ABCDEFu);
}

// Only the last backslash turns into a slash before the path is hashed; the ones between folders
// stay.
TEST(VfsFormat, PathHashAndIndexName) {
  EXPECT_EQ(HashedPath("a\\b\\c.txt"), "a\\b/c.txt");
  EXPECT_EQ(HashedPath("c.txt"), "c.txt");
  // Each character is taken in as h * 65599 + c, so 'a' is multiplied once and 'b' added:
  // 6,363,201.
  EXPECT_EQ(HashText("ab"), 97u * 65599u + 98u);
  EXPECT_EQ(PathHash("a\\b\\c.txt"), HashText("a\\b/c.txt"));
  // A signed char would count this byte as -1 and give 4294967295.
  EXPECT_EQ(HashText("\xff"), 255u);  // bytes count unsigned
  EXPECT_EQ(HashIndexPath("C:\\Game\\data.vfs"), "C:\\Game\\data.ht");
  EXPECT_EQ(HashIndexPath("C:\\Game.d\\data"), "C:\\Game.d\\data.ht");
}

// Each test starts with an open, empty archive of 256 blocks of 512 bytes and 8 root slots. Tests
// change it through the archive object but judge the file through a separate reader, so a mistake
// made alike in the library's writing and reading still shows.
class VfsArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    path = platform::TempFolder() + test::UniqueName("vfs") + ".vfs";
    Create(512, 256, 8);
  }
  void TearDown() override {
    archive.Close();
    platform::ClearReadOnly(path);
    platform::RemoveFile(path);
    platform::RemoveFile(HashIndexPath(path));
  }
  // SetUp's archive is still open when a test calls this again with its own sizes, so it is closed
  // first. A failed ASSERT leaves just this helper, with the archive unopened.
  void Create(std::uint32_t blockSize, std::int32_t blocks, std::uint32_t roots) {
    archive.Close();
    ASSERT_TRUE(CreateVfsArchive(path, {blockSize, blocks, roots, "test archive"}));
    archive.Open(path, true);
  }
  // Returns the position in the tree, as Tree().At takes it.
  std::int32_t Store(const std::string& name, const Buffer& data) {
    return archive.Tree().StoreFile(name, data.empty() ? nullptr : data.data(), data.size());
  }
  // Saves and closes, then reads the file back with the tests' own reader.
  test::VfsImage SaveAndRead() {
    // With false the digest is computed; Save(true) leaves it zero. The archive ends up closed, so
    // a test that goes on must open it again.
    archive.Save(false);
    archive.Close();
    return test::ReadVfs(path);
  }
  static Buffer Repeated(std::size_t size) {
    Buffer b(size);
    // The text has 18 characters, so the remainder keeps the index off the terminating zero.
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>("compressible text "[i % 18]);
    return b;
  }

  AnsiString path;
  TVFSFile archive;
};

TEST_F(VfsArchive, ContentsAreStoredAsTheirFormAsks) {
  const Buffer big = Repeated(120000);
  const Buffer noise = test::NoiseBytes(3000, 7);
  Create(512, 2048, 8);
  Store("big.txt", big);
  Store("noise.bin", noise);
  Store("empty.txt", {});
  const test::VfsImage image = SaveAndRead();

  const test::VfsRecord* b = image.Find("big.txt");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->Flags, kFlagFile | kFlagCompressed);
  EXPECT_EQ(b->UnpackedSize, 120000);
  // Contents are cut into pieces of 50000 bytes, and 120000 leaves 20000 for the third.
  EXPECT_EQ(image.PieceSizes(*b), (std::vector<std::size_t>{50000, 50000, 20000}));
  EXPECT_EQ(image.Content(*b), big);

  const test::VfsRecord* n = image.Find("noise.bin");
  ASSERT_TRUE(n);
  EXPECT_EQ(n->Flags, kFlagFile);  // stored raw: compressing would make it longer
  // A raw file has 0 here and its real length in StoredSize, so the compressed flag decides which
  // size counts.
  EXPECT_EQ(n->UnpackedSize, 0);
  EXPECT_EQ(n->StoredSize, 3000);
  EXPECT_EQ(image.Content(*n), noise);

  const test::VfsRecord* e = image.Find("empty.txt");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->StoredSize, 0);
  ASSERT_EQ(e->Blocks.size(), 1u);
  // Block numbers count from 1: block 1 starts at DataStart, and block 3 would start 1024 bytes
  // after it. The file does own a block although it has no bytes.
  const std::size_t at = image.DataStart + static_cast<std::size_t>(e->Blocks[0] - 1) * 512;
  ASSERT_LE(at + 512, image.Bytes.size());
  EXPECT_TRUE(
      std::all_of(image.Bytes.begin() + at, image.Bytes.begin() + at + 512, [](auto c) { return c == 0; }));
  EXPECT_TRUE(image.BadBlocks().empty());
}

// A last part without a dot goes to the root under its bare name: docs\readme becomes readme, and
// docs is not made at all. Folder names match in any case, so Maps\a.txt joins maps.
TEST_F(VfsArchive, FoldersAreCreatedOnTheWayAndFoundInAnyCase) {
  Store("maps\\x\\y.dat", test::TextBytes("y"));
  Store("Maps\\a.txt", test::TextBytes("a"));
  Store("maps\\b.txt", test::TextBytes("b"));
  Store("docs\\readme", test::TextBytes("no dot: a name at the root"));
  const std::string longName = std::string(61, 'L') + ".txt";
  Store("maps\\" + longName, test::TextBytes("65"));
  const test::VfsImage image = SaveAndRead();

  const test::VfsRecord* maps = image.Find("maps");
  ASSERT_TRUE(maps);
  EXPECT_EQ(maps->RootSlot, 0);
  EXPECT_EQ(maps->Flags, kFlagDirectory);
  // A folder's stored size is its number of direct children times the 88 bytes of a record, here
  // 352. y.dat counts in the list of x and not in this one.
  EXPECT_EQ(maps->StoredSize, 4 * 88);  // x, a.txt, b.txt and the long name: one maps, not two
  const test::VfsRecord* x = image.Find("maps\\x");
  ASSERT_TRUE(x);
  EXPECT_EQ(x->Flags, kFlagDirectory);
  EXPECT_EQ(x->StoredSize, 88);
  ASSERT_TRUE(image.Find("maps\\x\\y.dat"));
  EXPECT_EQ(image.Content(*image.Find("maps\\x\\y.dat")), test::TextBytes("y"));
  ASSERT_TRUE(image.Find("readme"));
  EXPECT_FALSE(image.Find("docs"));
  const test::VfsRecord* named = image.Find("maps\\" + longName);
  ASSERT_TRUE(named);
  EXPECT_EQ(named->Name.size(), 65u);
  EXPECT_TRUE(image.BadBlocks().empty());
}

TEST_F(VfsArchive, ThreeChildrenMakeA264ByteList) {
  for (const char* name : {"d\\1.txt", "d\\2.txt", "d\\3.txt"}) Store(name, test::TextBytes(name));
  const test::VfsImage image = SaveAndRead();
  ASSERT_TRUE(image.Find("d"));
  EXPECT_EQ(image.Find("d")->StoredSize, 264);
}

// Noise is stored raw, so the block counts follow from the sizes: 2000 bytes take 4 blocks of 512,
// 600 take 2 and 1500 take 3.
TEST_F(VfsArchive, ReplacingWritesBesideTheOldContentAndFreesItAfterwards) {
  Store("a.bin", test::NoiseBytes(2000, 1));  // 4 blocks
  Store("b.bin", test::NoiseBytes(600, 2));
  archive.Save(false);
  // FindFreeBlock counts from 0 and FirstBlock from 1, so index 6 here is the block 7 that the
  // replacement starts with below.
  EXPECT_EQ(archive.FindFreeBlock(false), 6);  // blocks 0-3 a.bin, 4-5 b.bin
  const std::int32_t usedBefore = archive.Header().UsedBlocks;
  const std::int32_t position = Store("A.BIN", test::NoiseBytes(1500, 3));  // 3 blocks, same name any case
  EXPECT_EQ(archive.Header().UsedBlocks, usedBefore - 1);
  EXPECT_EQ(archive.Tree().At(position).Entry->FirstBlock, 7) << "the old blocks were still in use";
  EXPECT_EQ(archive.FindFreeBlock(false), 0) << "and are free once the new content is in place";
  const std::int32_t next = Store("c.bin", test::TextBytes("c"));
  EXPECT_EQ(archive.Tree().At(next).Entry->FirstBlock, 1);
  const test::VfsImage image = SaveAndRead();
  EXPECT_EQ(image.UsedBlocks, image.InUseCount());
  ASSERT_TRUE(image.Find("a.bin"));
  EXPECT_EQ(image.Content(*image.Find("a.bin")), test::NoiseBytes(1500, 3));
  EXPECT_TRUE(image.BadBlocks().empty());
}

// Replacing one.txt changes its record and so the list of d, even though the list keeps its 176
// bytes. The new list is written to another block, as a replaced content is.
TEST_F(VfsArchive, AChangedListMovesToNewBlocksAndTheOldOnesAreFreed) {
  Store("d\\one.txt", test::TextBytes("one"));
  Store("d\\two.txt", test::TextBytes("two"));
  const std::int32_t folder = archive.Tree().FindPath("d");
  const std::int32_t firstBlock = archive.Tree().At(folder).Entry->FirstBlock;
  Store("d\\one.txt", test::TextBytes("one, longer now"));
  EXPECT_NE(archive.Tree().At(folder).Entry->FirstBlock, firstBlock);
  EXPECT_TRUE(archive.BlockTable()[static_cast<std::size_t>(firstBlock - 1)].Free());
  const test::VfsImage image = SaveAndRead();
  EXPECT_EQ(image.Content(*image.Find("d\\one.txt")), test::TextBytes("one, longer now"));
  EXPECT_EQ(image.Content(*image.Find("d\\two.txt")), test::TextBytes("two"));
  EXPECT_TRUE(image.BadBlocks().empty());
}

// The dot in the folder's name matters: without it the last path would be stored at the root and
// would not meet the folder at all.
TEST_F(VfsArchive, ReplacingAFolderTakesEverythingBelowIt) {
  Store("x\\deep.d\\1.txt", test::TextBytes("1"));
  Store("x\\deep.d\\sub\\2.txt", test::TextBytes("2"));
  archive.Save(false);
  archive.Open(path, true);  // in one opening a file could not take the place of a folder just stored
  Store("x\\deep.d", test::TextBytes("a file now"));
  const test::VfsImage image = SaveAndRead();
  EXPECT_FALSE(image.Find("x\\deep.d\\1.txt"));
  EXPECT_FALSE(image.Find("x\\deep.d\\sub"));
  ASSERT_TRUE(image.Find("x\\deep.d"));
  EXPECT_EQ(image.Find("x\\deep.d")->Flags, kFlagFile);
  EXPECT_EQ(image.Content(*image.Find("x\\deep.d")), test::TextBytes("a file now"));
  EXPECT_EQ(image.Find("x")->StoredSize, 88);
  EXPECT_TRUE(image.BadBlocks().empty());
  EXPECT_EQ(image.UsedBlocks, image.InUseCount());
}

// Records rise by hash as unsigned numbers. Files that share a hash get one record between them,
// and its Unique is 0 where the others have 1.
TEST_F(VfsArchive, HashIndexIsSortedUnsignedAndMarksSharedHashes) {
  const std::string first = "00a1.dat", second = "dihta.dat";  // two names with one hash
  ASSERT_EQ(HashText(first), HashText(second));
  Store("z\\y\\last.txt", test::TextBytes("1"));
  Store(first, test::TextBytes("first"));
  Store(second, test::TextBytes("second"));
  for (const char* name : {"a.txt", "b.txt", "c\\d.txt", "\xe9.txt"}) Store(name, test::TextBytes(name));
  const test::VfsImage image = SaveAndRead();

  const std::vector<test::HtRecord> index = test::ReadHashIndex(HashIndexPath(path));
  ASSERT_EQ(index.size(), 6u);  // seven files, two with one hash
  // Strictly less, so this also rules out two records with one hash.
  for (std::size_t i = 1; i < index.size(); ++i) EXPECT_LT(index[i - 1].Hash, index[i].Hash);
  for (const test::VfsRecord& r : image.Records) {
    if (!(r.Flags & kFlagFile)) continue;
    const std::uint32_t hash = test::VfsPathHash(r.Path);
    const auto hit = std::find_if(index.begin(), index.end(), [&](const auto& x) { return x.Hash == hash; });
    ASSERT_NE(hit, index.end()) << r.Path;
    if (r.Path == second) continue;  // the first file with the hash keeps the record
    EXPECT_EQ(hit->FirstBlock, r.FirstBlock) << r.Path;
    EXPECT_EQ(hit->StoredSize, r.StoredSize);
    EXPECT_EQ(hit->Flags, r.Flags);
    EXPECT_EQ(hit->Unique, r.Path == first ? 0 : 1) << r.Path;
  }
  EXPECT_TRUE(test::VfsPathHash("c\\d.txt") == HashText("c/d.txt"));
}

// Deleting the last file leaves the folder f with an empty list. FileCount counts files and not
// folders, so it is 0, and the save then removes the index that the first save wrote.
TEST_F(VfsArchive, NoIndexWhenNoFilesRemain) {
  Store("f\\only.txt", test::TextBytes("x"));
  archive.Save(false);
  ASSERT_TRUE(platform::FileExists(HashIndexPath(path)));
  archive.Tree().DeletePath("f\\only.txt", false);
  EXPECT_EQ(archive.Tree().FileCount(), 0);
  const test::VfsImage image = SaveAndRead();
  EXPECT_FALSE(platform::FileExists(HashIndexPath(path)));
  EXPECT_EQ(image.Find("f")->StoredSize, 0);
}

// The block size, block count and root count at bytes 4, 8 and 12 come before byte 44, so they are
// not part of the digest.
TEST_F(VfsArchive, DigestCoversEverythingFromByte44) {
  Store("a\\b.txt", Repeated(70000));
  test::VfsImage image = SaveAndRead();
  EXPECT_EQ(image.Digest, test::DigestFrom44(image.Bytes));
  archive.Open(path, true);
  archive.Save(true);
  archive.Close();
  image = test::ReadVfs(path);
  EXPECT_EQ(image.Digest, (std::array<std::uint8_t, 16>{}));
}

// Actions 0 to 5 store a file, 6 and 7 delete one, 8 deletes a folder s, and 9 a folder f with the
// s folders in it.
TEST_F(VfsArchive, EveryBlockHasOneOwnerAfterMixedChanges) {
  // The archive cannot fill up: at most 300 stores of up to 2999 bytes, 12 blocks of 256 each,
  // take 3600 of the 4096 blocks, and the rest is enough for the folder lists.
  Create(256, 4096, 16);
  // A fixed seed gives the same numbers in each run, so a failure at some step comes back.
  std::mt19937 random(1234);
  std::vector<std::string> names;
  for (int step = 0; step < 300; ++step) {
    const int action = static_cast<int>(random() % 10);
    // With no names yet, the remainder by names.size() below would divide by zero, so the first
    // step stores whatever its action is.
    if (action < 6 || names.empty()) {
      std::string name = "f" + std::to_string(random() % 5) + "\\s" + std::to_string(random() % 3) + "\\n" +
                         std::to_string(random() % 40) + ".dat";
      const std::size_t size = random() % 3000;
      Store(name, action % 2 ? test::NoiseBytes(size, step) : Repeated(size));
      names.push_back(name);
    } else if (action < 8) {
      // Names stay in the vector after a delete, so this also asks for files that are already
      // gone.
      archive.Tree().DeletePath(names[random() % names.size()], false);
    } else {
      // A folder goes with everything below it, one in a root slot too.
      const std::string folder = "f" + std::to_string(random() % 5);
      archive.Tree().DeletePath(action == 8 ? folder + "\\s" + std::to_string(random() % 3) : folder, false);
    }
    // Steps 49, 99 and so on to 299. The blocks are checked in memory before the save, so a
    // failure there points at the changes and not at the reading.
    if (step % 50 == 49) {
      EXPECT_TRUE(BlockProblems(archive).empty()) << "step " << step;
      archive.Save(false);
      archive.Close();
      archive.Open(path, true);  // and it reads back whole
    }
  }
  const test::VfsImage image = SaveAndRead();
  EXPECT_TRUE(image.BadBlocks().empty());
  EXPECT_EQ(image.UsedBlocks, image.InUseCount());
  EXPECT_EQ(image.Digest, test::DigestFrom44(image.Bytes));
}

// The three names meet the limit in different ways: in a folder that exists, in folders still to
// be made, and at the root. The file is compared after each one, since a refusal halfway would
// leave a list or a block already written.
TEST_F(VfsArchive, AFullArchiveRefusesBeforeWritingAnything) {
  Create(512, 8, 4);
  Store("dir\\a.bin", test::NoiseBytes(1500, 1));  // dir: 1 block, a.bin: 3
  archive.Save(false);
  const Buffer before = test::ReadWholeFile(path);
  for (const char* name : {"dir\\b.bin", "new\\deeper\\c.bin", "c.bin"}) {
    try {
      Store(name, test::NoiseBytes(2100, 2));  // 5 blocks, 4 are free
      ADD_FAILURE() << name << " was stored";
    } catch (const VfsError& e) {
      EXPECT_NE(std::string(e.what()).find("archive full"), std::string::npos) << e.what();
    }
    EXPECT_EQ(test::ReadWholeFile(path), before) << name;
  }
  // A replacement needs room beside what it replaces: the old blocks are freed only once it is in place.
  EXPECT_THROW(Store("dir\\a.bin", test::NoiseBytes(1600, 3)), VfsError);  // 4 blocks and the list's 1
  EXPECT_EQ(test::ReadWholeFile(path), before);
  // 3 blocks for the content and 1 for the new list use exactly the 4 free ones; 1600 bytes needed
  // one more.
  Store("dir\\a.bin", test::NoiseBytes(1500, 3));
  EXPECT_TRUE(BlockProblems(archive).empty());
  Store("dir\\b.bin", test::NoiseBytes(1000, 4));  // the 3 blocks freed by the replacement, and the list's
  EXPECT_TRUE(BlockProblems(archive).empty());
}

// The empty files take slots 0 to 255. The next one is refused although 44 of the 300 slots are
// still free, and so is a path whose first folder would need a slot.
TEST_F(VfsArchive, RootSlotsBeyond255AreNeverTaken) {
  Create(64, 1024, 300);
  for (int i = 0; i < 256; ++i) Store("r" + std::to_string(i), {});
  archive.Save(false);
  const Buffer before = test::ReadWholeFile(path);
  // The inner catch checks the text and throws again, so that EXPECT_THROW still sees the
  // exception.
  EXPECT_THROW(
      {
        try {
          Store("one-more", {});
        } catch (const VfsError& e) {
          EXPECT_STREQ(e.what(), "CreateNewFileDir: ROOT Result = Cardinal(-1)");
          throw;
        }
      },
      VfsError);
  EXPECT_THROW(Store("new\\folder\\f.txt", {}), VfsError);
  EXPECT_EQ(test::ReadWholeFile(path), before);
  // A root entry that is replaced gives its slot back.
  Store("r7", test::TextBytes("again"));
  // Read without a Save: the store has already put the root record into the file.
  EXPECT_EQ(test::ReadVfs(path).Find("r7")->RootSlot, 7);
}

// b.txt is a file, so nothing can go below it, and a path ending in a backslash names no file.
TEST_F(VfsArchive, AFileCannotStandInForAFolder) {
  Store("a\\b.txt", test::TextBytes("file"));
  archive.Save(false);
  const Buffer before = test::ReadWholeFile(path);
  EXPECT_THROW(Store("a\\b.txt\\c.txt", test::TextBytes("below a file")), VfsError);
  EXPECT_THROW(Store("a\\", test::TextBytes("no name")), VfsError);
  EXPECT_EQ(test::ReadWholeFile(path), before);
}

// The pointer is good and the size of 0 alone is refused. Files without bytes go in through
// StoreFile, which gives them a zero block.
TEST_F(VfsArchive, WriteFileRefusesABufferWithoutBytes) {
  TVFSEntry entry;
  const std::uint8_t byte = 0;
  EXPECT_THROW(archive.WriteFile(entry, &byte, 0), VfsError);
}

// Damage that makes an archive unreadable; each is refused and the file stays as it was.
TEST_F(VfsArchive, DamagedArchivesAreRefusedUnchanged) {
  Create(512, 16, 4);
  Store("d\\a.txt", test::TextBytes("a"));
  Store("b.txt", test::NoiseBytes(1200, 5));
  const test::VfsImage good = SaveAndRead();
  const std::size_t table = good.TableStart;
  const test::VfsRecord& d = *good.Find("d");
  const test::VfsRecord& b = *good.Find("b.txt");
  // A table entry has 8 bytes with the number of the next block in the second four, so block 1 has
  // it at table + 4.
  const std::size_t bNext = table + 8 * static_cast<std::size_t>(b.Blocks[0] - 1) + 4;
  const std::size_t dRecord = good.RootStart + 88 * static_cast<std::size_t>(d.RootSlot);

  // Each case spoils one thing. With 16 blocks, 17 and 99 lie outside the table and 16 is still
  // free. b.txt has 3 blocks for its 1200 bytes, so its first entry has a next block to change.
  // The list of d has one block: 87 is no multiple of 88, while 88 * 6 = 528 is one but does not
  // fit in 512 bytes. 0x80000000 is negative as a signed count.
  const struct {
    const char* what;
    std::function<void(Buffer&)> damage;
  } cases[] = {
      {"cut inside the header", [](Buffer& f) { f.resize(30); }},
      {"cut inside the block table", [&](Buffer& f) { f.resize(table + 20); }},
      {"cut inside a directory list",
       [&](Buffer& f) { f.resize(good.DataStart + 512 * (d.Blocks[0] - 1) + 10); }},
      {"no blocks", [](Buffer& f) { StoreLE32(f.data() + 8, 0); }},
      {"negative block count", [](Buffer& f) { StoreLE32(f.data() + 8, 0x80000000u); }},
      {"no root slots", [](Buffer& f) { StoreLE32(f.data() + 12, 0); }},
      {"block size 0", [](Buffer& f) { StoreLE32(f.data() + 4, 0); }},
      {"a chain leaving the table", [&](Buffer& f) { StoreLE32(f.data() + bNext, 17); }},
      {"a chain looping",
       [&](Buffer& f) { StoreLE32(f.data() + bNext, static_cast<std::uint32_t>(b.Blocks[0])); }},
      {"a chain into a free block", [&](Buffer& f) { StoreLE32(f.data() + bNext, 16); }},
      {"a first block outside", [&](Buffer& f) { StoreLE32(f.data() + dRecord + 76, 99); }},
      {"two records sharing a block",
       [&](Buffer& f) { StoreLE32(f.data() + dRecord + 76, static_cast<std::uint32_t>(b.Blocks[0])); }},
      {"a list not a whole number of records", [&](Buffer& f) { StoreLE32(f.data() + dRecord + 80, 87); }},
      {"a content longer than its chain", [&](Buffer& f) { StoreLE32(f.data() + dRecord + 80, 88 * 6); }},
  };
  for (const auto& c : cases) {
    // A fresh copy, so that damage does not add up from case to case.
    Buffer bytes = good.Bytes;
    c.damage(bytes);
    test::WriteWholeFile(path, bytes);
    TVFSFile damaged;
    try {
      damaged.Open(path, true);
      ADD_FAILURE() << c.what << ": opened";
    } catch (const VfsError& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
    EXPECT_EQ(test::ReadWholeFile(path), bytes) << c.what;
  }
}

TEST_F(VfsArchive, ContentClaimsBeyondTheFileAreRefusedUnallocated) {
  // 1.4 KB whose root folder claims 2 GB of list in 128 blocks of 16 MiB that the file does not have.
  Create(kMaxBlockSize, 128, 1);
  archive.Close();
  Buffer bytes = test::ReadWholeFile(path);
  ASSERT_LT(bytes.size(), 1500u);
  const std::size_t table = 52 + kInfoTextSize;
  for (std::uint32_t b = 0; b < 128; ++b) {
    // 1 marks the block as in use. b counts from 0 and block numbers from 1, so entry 0 names
    // block 2, and the last entry ends the chain with 0xFFFFFFFF.
    StoreLE32(bytes.data() + table + 8 * b, 1);
    StoreLE32(bytes.data() + table + 8 * b + 4, b == 127 ? 0xFFFFFFFFu : b + 2);
  }
  const std::size_t root = table + 8 * 128;
  std::memcpy(bytes.data() + root, "big", 3);
  StoreLE32(bytes.data() + root + 68, kFlagDirectory);
  StoreLE32(bytes.data() + root + 76, 1);
  // The largest multiple of 88 that a signed 32-bit size can hold. It also fits in the
  // 2,147,483,648 bytes of the chain, so the record and the block table agree, and it takes the
  // length of the file to refuse the claim.
  StoreLE32(bytes.data() + root + 80, 88u * 24403223u);  // 2,147,483,624 bytes of records
  test::WriteWholeFile(path, bytes);
  try {
    archive.Open(path, true);
    ADD_FAILURE() << "opened";
  } catch (const VfsError& e) {
    EXPECT_NE(std::string(e.what()).find("beyond the end of the file"), std::string::npos) << e.what();
  }
  EXPECT_EQ(test::ReadWholeFile(path), bytes);
}

TEST_F(VfsArchive, NothingIsStoredThatCouldNotBeReadBack) {
  Store("a.txt", test::TextBytes("a"));
  archive.Save(false);
  const Buffer before = test::ReadWholeFile(path);
  // Each part adds 61 characters, so the loop ends after 17 parts with 1037, and the file name
  // adds another 64.
  AnsiString deep;
  while (deep.size() < 1000) deep += std::string(60, 'd') + "\\";
  EXPECT_THROW(Store(deep + std::string(60, 'f') + ".txt", test::TextBytes("too deep")), VfsError);
  const AnsiString stem(65, 's');
  Store(stem + "1.txt", test::TextBytes("1"));        // 70 characters: stored as the first 65
  Store(stem + "1.TXT", test::TextBytes("1 again"));  // the same name: it replaces
  // Cut to 65 characters this is the name stored above, but the full names differ. Storing it
  // would put one file in place of another.
  EXPECT_THROW(Store(stem + "2.txt", test::TextBytes("2")), VfsError);
  // A file where another of this update needs its folder, either way round.
  Store("data\\x.txt", test::TextBytes("x"));
  // data is a folder by now, and this path would make a file of that name beside it. With flat
  // below, the file comes first and the folder is refused.
  EXPECT_THROW(Store("stuff\\data", test::TextBytes("no dot: at the root, as data")), VfsError);
  Store("more\\flat", test::TextBytes("at the root, as flat"));
  EXPECT_THROW(Store("flat\\y.txt", test::TextBytes("y")), VfsError);
  archive.Save(false);
  archive.Close();
  archive.Open(path, true);  // what was stored reads back
  // a.txt, the name of 65 letters, data\x.txt and flat; the refused stores added nothing.
  EXPECT_EQ(archive.Tree().FileCount(), 4);
}

// Opened with false, the archive loads its index from the file, and a save must then leave that
// file byte for byte as it was.
TEST_F(VfsArchive, IndexModeKeepsTheIndexItLoaded) {
  Store("a\\b.txt", test::TextBytes("b"));
  SaveAndRead();
  const Buffer index = test::ReadWholeFile(HashIndexPath(path));
  archive.Open(path, false);
  EXPECT_TRUE(archive.HashFile().Loaded());
  ASSERT_EQ(archive.HashFile().Records().size(), 1u);
  EXPECT_EQ(archive.HashFile().Records()[0].Hash, HashText("a/b.txt"));
  archive.Save(false);
  archive.Close();
  EXPECT_EQ(test::ReadWholeFile(HashIndexPath(path)), index);
}

// D-- marks the folder and -FZ the compressed file; 1000 bytes of repeated text are enough to
// shrink.
TEST_F(VfsArchive, ListingShowsTreeIndexDigestAndBlocks) {
  Store("maps\\x.dat", Repeated(1000));
  SaveAndRead();
  EXPECT_TRUE(LooksLikeVfsArchive(path));
  std::ostringstream out, err;
  EXPECT_EQ(ListVfsArchive(path, out, err), 0) << err.str();
  const std::string text = out.str();
  for (const char* expected : {"maps\\x.dat", "D--", "-FZ", "1 records, as the tree holds them", "matches",
                               "every block in use belongs to exactly one chain"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;

  const AnsiString other = platform::TempFolder() + test::UniqueName("notvfs") + ".bin";
  test::WriteWholeFile(other, test::TextBytes("QVPF and nothing like a VFS header at all, not even close"));
  EXPECT_FALSE(LooksLikeVfsArchive(other));
  platform::RemoveFile(other);
}

}  // namespace
}  // namespace qvp::vfs
