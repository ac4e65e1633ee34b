// VFS archives patched by a real setup: qvpbuild compiles vfsupdate lines,
// the setup runs unattended over archives the test made, and the test's own
// reader finds every new file by path and through the hash index.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "gamearchive/game_archive_fixture.h"
#include "platform/file.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "support/child_process.h"
#include "support/scratch.h"
#include "support/setup_builder.h"
#include "support/vfs_reader.h"
#include "vfs/create.h"
#include "vfs/vfs_file.h"

namespace qvp {
namespace {

class VfsInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(test::BuilderPath().empty());
    id = test::UniqueName("vfsinst");
    work = platform::TempFolder() + id;
    target = work + "\\Target";
    for (const char* folder : {"\\src\\vfs1\\maps\\x", "\\src\\vfs2\\docs", "\\layout\\un", "\\Target\\data"})
      test::MakeFolders(work + folder);
    Write("\\layout\\un\\Pages.txt", Text("[pages]\r\nbye.txt\r\n"));
    Write("\\layout\\un\\bye.txt", Text("bye"));
    test::WriteWholeFile(work + "\\layout\\un\\icon.ico", test::SmallIcon(0xFF2080E0u));
    shortName = "QvpVfsTest " + id;
  }
  void TearDown() override {
    platform::DeleteRegistryKey(platform::RegRoot::LocalMachine,
                                "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + shortName);
    test::RemoveTree(work);
  }

  static Buffer Text(const std::string& text) { return Buffer(text.begin(), text.end()); }
  // The name is appended to work as it is, so it must begin with a backslash.
  void Write(const std::string& name, const Buffer& data) { test::WriteWholeFile(work + name, data); }

  // The product's own setup, or with patch a patch for it of its own name.
  void BuildSetup(const std::string& body, bool patch = false) {
    const char* outfile = patch ? "patch.exe" : "setup.exe";
    const std::string script =
        (patch ? "name \"QvpVfsTest Patch\"\nshortname \"Patch " + shortName + "\"\npatchfor \"" + shortName +
                     "\"\noutfile patch.exe\ninstalldir \"$PROGRAMFILES\\QvpVfsTest\"\nlanguage English\n"
               : "name \"QvpVfsTest\"\nshortname \"" + shortName +
                     "\"\noutfile setup.exe\ninstalldir \"$PROGRAMFILES\\QvpVfsTest\"\nprefix Vfs\n"
                     "language English\nuninstallpages un\n") +
        body;
    Write("\\src\\setup.qvs", Text(script));
    const test::ChildResult built = test::RunChild(
        {test::BuilderPath(), test::NativePath(work + "\\src\\setup.qvs"), "--stub",
         test::NativePath(test::StubPath()), "--languages", AnsiString(QVP_TEST_SOURCE_DIR) + "/languages",
         "--layouts", test::NativePath(work + "\\layout"), "--finaliser",
         test::NativePath(test::FinaliserPath()), "-o", test::NativePath(work + "\\" + outfile)});
    ASSERT_EQ(built.ExitCode, 0) << built.Stderr;
  }

  // Every file is found by path with its content, and through the index with its record.
  void ExpectFiles(const AnsiString& archive, const std::vector<std::pair<std::string, Buffer>>& files) {
    const test::VfsImage image = test::ReadVfs(archive);
    // The three checks on the image cover the archive as a whole: the stored digest against one
    // computed again, the blocks, and the recorded number of used blocks against a count.
    EXPECT_EQ(image.Digest, test::DigestFrom44(image.Bytes)) << archive;
    EXPECT_TRUE(image.BadBlocks().empty()) << archive;
    EXPECT_EQ(image.UsedBlocks, image.InUseCount()) << archive;
    const std::vector<test::HtRecord> index = test::ReadHashIndex(vfs::HashIndexPath(archive));
    for (const auto& [path, content] : files) {
      const test::VfsRecord* record = image.Find(path);
      ASSERT_TRUE(record) << path;
      EXPECT_EQ(image.Content(*record), content) << path;
      // Hashes the path as the archive stores it, not as the caller spelled it, so the lookup
      // follows the record that was found.
      const std::uint32_t hash = test::VfsPathHash(record->Path);
      const auto hit =
          std::find_if(index.begin(), index.end(), [&](const auto& r) { return r.Hash == hash; });
      // Fatal because hit is dereferenced next. The index is a separate file, so its copies of
      // first block, size and flags have to agree with the archive's record.
      ASSERT_NE(hit, index.end()) << path;
      EXPECT_EQ(hit->FirstBlock, record->FirstBlock) << path;
      EXPECT_EQ(hit->StoredSize, record->StoredSize) << path;
      EXPECT_EQ(hit->Flags, record->Flags) << path;
    }
  }

  // Set in SetUp. The other three derive from id, so each of them is unique to the test.
  AnsiString id, work, target, shortName;
};

TEST_F(VfsInstall, TwoLinesPatchTwoArchives) {
  Buffer big(120000);
  // Repeats a ten-character text 12,000 times, which compresses well. The noise file is the
  // opposite case, and the empty file covers content of no length.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>("map tiles "[i % 10]);
  Write("\\src\\vfs1\\maps\\x\\y.dat", big);
  Write("\\src\\vfs1\\old.txt", Text("new content"));
  Write("\\src\\vfs1\\noise.bin", test::NoiseBytes(5000, 3));
  Write("\\src\\vfs1\\maps\\empty.txt", {});
  Write("\\src\\vfs2\\docs\\readme.txt", Text("read me"));
  // a.vfs holds old.txt and keep.txt; b.vfs is empty.
  const AnsiString a = target + "\\data\\a.vfs", b = target + "\\b.vfs";
  ASSERT_TRUE(vfs::CreateVfsArchive(a, {1024, 512, 32, "a"}));
  ASSERT_TRUE(vfs::CreateVfsArchive(b, {512, 128, 8, "b"}));
  {
    // The block limits the archive's lifetime, so it is closed before the setup opens the same
    // file.
    vfs::TVFSFile archive;
    archive.Open(a, true);
    for (const char* name : {"old.txt", "keep.txt"})
      archive.Tree().StoreFile(name, reinterpret_cast<const std::uint8_t*>("old content"), 11);
    archive.Save(false);
  }
  // The first line keeps a.vfs open; the second saves it before opening b.vfs.
  BuildSetup("vfsupdate vfs1\\ data\\a.vfs 0\nvfsupdate vfs2\\ b.vfs\n");
  const test::ChildResult run = test::RunChild({work + "\\setup.exe", "/S", "/D=" + target});
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;

  // old.txt has been replaced, keep.txt is untouched and the other three are new. The noise is
  // generated again here, which works because equal arguments give equal bytes.
  ExpectFiles(a, {{"maps\\x\\y.dat", big},
                  {"old.txt", Text("new content")},
                  {"keep.txt", Text("old content")},
                  {"noise.bin", test::NoiseBytes(5000, 3)},
                  {"maps\\empty.txt", {}}});
  ExpectFiles(b, {{"docs\\readme.txt", Text("read me")}});
  EXPECT_EQ(test::ReadVfs(a).Find("maps\\x\\y.dat")->Flags, 9u);

  // Has the builder read the patched archive as well, so the result doesn't rest on the test's own
  // reader alone.
  const test::ChildResult listed =
      test::RunChild({test::BuilderPath(), "--list-archive", test::NativePath(a)});
  EXPECT_EQ(listed.ExitCode, 0) << listed.Stderr;
}

// A patch over the installed product updates the product's VFS archive and
// game archive, says what each update did, and adds the hash index it makes
// to the product's log: the product's uninstaller leaves nothing.
TEST_F(VfsInstall, APatchUpdatesTheProductsArchivesAndItsUninstallerRemovesAll) {
  const AnsiString product = work + "\\Product";
  test::MakeFolders(work + "\\src\\product\\data");
  test::MakeFolders(work + "\\src\\gamefix\\Data");
  ASSERT_TRUE(vfs::CreateVfsArchive(work + "\\src\\product\\data\\content.vfs", {512, 128, 8, "c"}));
  Write("\\src\\product\\game.pak", test::MakeGameArchive({test::FileEntry("Data\\One.txt", Text("one")),
                                                           test::FileEntry("Data\\Keep.txt", Text("keep"))}));
  Write("\\src\\gamefix\\Data\\One.txt", Text("one, patched"));
  Write("\\src\\gamefix\\Data\\New.txt", Text("a new file"));
  Write("\\src\\vfs2\\docs\\readme.txt", Text("read me"));
  BuildSetup("file product\\\n");
  ASSERT_EQ(test::RunChild({work + "\\setup.exe", "/S", "/D=" + product}).ExitCode, 0);
  BuildSetup("version 1.1\nvfsupdate vfs2\\ data\\content.vfs\nqvpupdate gamefix\\ GamePw game.pak\n", true);
  const AnsiString runLog = work + "\\patch.log";
  const test::ChildResult patched = test::RunChild({work + "\\patch.exe", "/S", "/LOG=" + runLog});
  ASSERT_EQ(patched.ExitCode, 0) << patched.Stderr;

  const AnsiString archive = product + "\\data\\content.vfs";
  ExpectFiles(archive, {{"docs\\readme.txt", Text("read me")}});
  EXPECT_TRUE(platform::FileExists(vfs::HashIndexPath(archive)));
  const Buffer logBytes = test::ReadWholeFile(runLog);
  const std::string log(logBytes.begin(), logBytes.end());
  for (const std::string& line :
       {"VFS archive updated: " + archive + " (1 files added, 0 replaced)",
        "Game archive updated: " + product + "\\game.pak (1 entries added, 1 replaced)"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;

  const AnsiString uninstaller = product + "\\Vfs_Uninstall.exe";
  const test::ChildResult removed = test::RunChild({uninstaller, "/S"});
  ASSERT_EQ(removed.ExitCode, 0) << removed.Stderr;
  for (int i = 0; i < 300 && platform::FolderExists(product); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(platform::FolderExists(product)) << "the index the patch made went with the product";
}

TEST_F(VfsInstall, ADamagedArchiveEndsTheRunAndStaysAsItWas) {
  Write("\\src\\vfs1\\a.txt", Text("a"));
  const AnsiString a = target + "\\data\\a.vfs";
  ASSERT_TRUE(vfs::CreateVfsArchive(a, {512, 64, 8, "a"}));
  // Kept after the edit as the reference for the comparison below, which expects the run to leave
  // every byte as it was.
  Buffer bytes = test::ReadWholeFile(a);
  bytes[8] = 0;  // no blocks
  bytes[9] = 0;
  test::WriteWholeFile(a, bytes);
  BuildSetup("vfsupdate vfs1\\ data\\a.vfs\n");
  const test::ChildResult run = test::RunChild({work + "\\setup.exe", "/S", "/D=" + target});
  EXPECT_EQ(run.ExitCode, 2) << run.Stderr;
  EXPECT_NE(run.Stderr.find("VFS Error"), std::string::npos) << run.Stderr;
  EXPECT_EQ(test::ReadWholeFile(a), bytes);
  // The refused run must not leave a hash index beside the archive either.
  EXPECT_FALSE(platform::FileExists(vfs::HashIndexPath(a)));
}

// A missing archive ends an unattended run as a missing game archive does:
// exit code 2, its message on stderr and in the run's log.
TEST_F(VfsInstall, AMissingArchiveEndsTheRunAsAnArchiveError) {
  Write("\\src\\vfs1\\a.txt", Text("a"));
  // The builder accepts a line whose archive doesn't exist, because the path is resolved against
  // the installation folder when the setup runs. The expected message quotes it as the script
  // wrote it.
  BuildSetup("vfsupdate vfs1\\ data\\missing.vfs\n");
  const AnsiString log = work + "\\run.log";
  const test::ChildResult run = test::RunChild({work + "\\setup.exe", "/S", "/LOG=" + log, "/D=" + target});
  EXPECT_EQ(run.ExitCode, 2) << run.Stderr;
  EXPECT_NE(run.Stderr.find("VFS Error: Error: Unable to find <data\\missing.vfs>"), std::string::npos)
      << run.Stderr;
  EXPECT_NE(
      test::TextOf(test::ReadWholeFile(log)).find("VFS Error: Error: Unable to find <data\\missing.vfs>"),
      std::string::npos);
  // The run must report the missing archive, not create an empty one in its place.
  EXPECT_FALSE(platform::FileExists(target + "\\data\\missing.vfs"));
}

}  // namespace
}  // namespace qvp
