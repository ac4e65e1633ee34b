// The uninstall list, its scrambled install log and the uninstaller's removal order.
#include "uninstall/uninstall_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include "base/endian.h"
#include "base/errors.h"
#include "platform/file.h"
#include "platform/registry.h"

#include "platform/system.h"
#include "support/restart_operations.h"
#include "support/scratch.h"
#include "uninstall/scrambler.h"

namespace qvp::uninstall {
namespace {

// A private folder to write logs and installed files into.
class UninstallListTest : public ::testing::Test {
 protected:
  // Only root is made here. InstallDir lies below it and does not exist until a test creates it,
  // and the whole tree goes in TearDown.
  void SetUp() override {
    root = platform::TempFolder() + test::UniqueName("uninstall");
    test::MakeFolders(root);
  }
  void TearDown() override { test::RemoveTree(root); }
  AnsiString InstallDir() const { return root + "\\Product"; }

  AnsiString root;
};

TEST_F(UninstallListTest, AddsWithoutDuplicates) {
  TUninstallList list;
  list.AddFile("$INSTDIR\\bin\\game.exe");
  list.AddFile("$instdir\\BIN\\GAME.EXE");
  EXPECT_EQ(list.Files, std::vector<AnsiString>{"$INSTDIR\\bin\\game.exe"})
      << "stored as given, compared without case";
  const AnsiString record = RegistryRecord("HKCU", "Software\\Demo", "Path", "$INSTDIR");
  EXPECT_EQ(record, "\"HKCU\" \"Software\\Demo\" \"Path\" \"$INSTDIR\"");
  list.AddRegistryEntry(record);
  // This record differs from the one before only in letter case, in all four fields, and so counts
  // as the same entry.
  list.AddRegistryEntry(RegistryRecord("hkcu", "software\\demo", "path", "$instdir"));
  EXPECT_EQ(list.RegistryEntries.size(), 1u);
  list.AddFolder("C:\\A");
  list.AddFolder("C:\\A");
  EXPECT_EQ(list.Folders.size(), 2u) << "folders keep duplicates";
  EXPECT_TRUE(list.HasFile("$instdir\\bin\\game.exe"));
  list.Clear();
  EXPECT_TRUE(list.Files.empty() && list.RegistryEntries.empty() && list.Folders.empty());
}

// The lists are public and change in every way the engine uses; what HasFile
// and HasRegistryEntry answer follows each change.
TEST_F(UninstallListTest, MembershipFollowsTheListsAsTheyChange) {
  TUninstallList list;
  list.AddFile("$INSTDIR\\a.txt");
  EXPECT_TRUE(list.HasFile("$INSTDIR\\A.TXT"));
  // Pushing straight into Files bypasses AddFile, so HasFile has to notice by itself that the list
  // has grown.
  list.Files.push_back("$INSTDIR\\pushed.txt");  // past the index
  EXPECT_TRUE(list.HasFile("$instdir\\PUSHED.txt"));
  list.Files = {"$INSTDIR\\other.txt"};  // replaced
  EXPECT_FALSE(list.HasFile("$INSTDIR\\a.txt"));
  EXPECT_TRUE(list.HasFile("$INSTDIR\\other.txt"));
  list.Files.push_back("$INSTDIR\\second.txt");
  EXPECT_TRUE(list.HasFile("$INSTDIR\\second.txt"));
  // Two entries are replaced by two others, so the length alone does not show the change. A lookup
  // that only compared sizes would still find second.txt.
  list.Files = {"$INSTDIR\\third.txt", "$INSTDIR\\fourth.txt"};  // in place, as long as before
  EXPECT_FALSE(list.HasFile("$INSTDIR\\second.txt"));
  EXPECT_TRUE(list.HasFile("$INSTDIR\\fourth.txt"));
  list.AddRegistryEntry(RegistryRecord("HKCU", "Software\\Demo", "Path", "x"));
  list.AddFolder("C:\\Games\\Demo\\");
  // Folder lookups ignore letter case and a closing backslash: the folder was added with one and
  // is asked for without.
  EXPECT_TRUE(list.HasFolder("c:\\games\\demo"));
  list.Clear();
  EXPECT_FALSE(list.HasFolder("C:\\Games\\Demo\\"));
  EXPECT_FALSE(list.HasFile("$INSTDIR\\other.txt"));
  EXPECT_FALSE(list.HasRegistryEntry(RegistryRecord("HKCU", "Software\\Demo", "Path", "x")));

  TUninstallList saved;
  saved.AddFile("$INSTDIR\\from-log.txt");
  list.AddFile("$INSTDIR\\before-load.txt");
  // Decoding replaces the lists instead of adding to them, so before-load.txt is gone afterwards.
  list.DecodeLog(saved.EncodeLog(), "test log");
  EXPECT_FALSE(list.HasFile("$INSTDIR\\before-load.txt"));
  EXPECT_TRUE(list.HasFile("$INSTDIR\\FROM-LOG.txt"));
  // Adding a file that came from the log must find it already there, which shows that the
  // duplicate check covers loaded entries too.
  list.AddFile("$INSTDIR\\from-log.txt");
  EXPECT_EQ(list.Files.size(), 1u);

  TUninstallList copy = list;  // a copy answers for its own lists
  // After the clear and the push, copy again has one file, as list does. The lookups must still
  // differ, since neither may answer from the other's entries.
  copy.Files.clear();
  copy.Files.push_back("$INSTDIR\\copy.txt");
  EXPECT_FALSE(copy.HasFile("$INSTDIR\\from-log.txt"));
  EXPECT_TRUE(list.HasFile("$INSTDIR\\from-log.txt"));
}

TEST(RegistryRecords, SplitIntoFourFields) {
  // The backslash before the closing quote belongs to the key and does not escape the quote. Empty
  // fields are kept, so the result still has its four positions.
  const auto fields = SplitRegistryRecord("\"HKCR\" \"abc\\shell\\open\\command\\\" \"\" \"\"");
  EXPECT_EQ(fields[0], "HKCR");
  EXPECT_EQ(fields[1], "abc\\shell\\open\\command\\");
  EXPECT_EQ(fields[2], "");
  EXPECT_EQ(fields[3], "");
  // Spaces inside the quotes do not split a field.
  const auto spaced = SplitRegistryRecord("\"HKCU\" \"Software\\My Game\" \"Install Path\" \"C:\\My Game\"");
  EXPECT_EQ(spaced[1], "Software\\My Game");
  EXPECT_EQ(spaced[2], "Install Path");
}

TEST_F(UninstallListTest, LogLayoutAndRoundTrip) {
  TUninstallList list;
  list.Files = {"$INSTDIR\\a.txt", "$INSTDIR\\b\\c.txt"};
  list.Folders = {InstallDir()};
  ASSERT_TRUE(list.SaveLog(root, "Game_"));
  const Buffer log = test::ReadWholeFile(root + "\\Game_install.log");
  ASSERT_GE(log.size(), 6u);
  // The log opens with three 16-bit little-endian counts: 2 files, 0 registry entries, 1 folder.
  // Each text follows as a 16-bit length and its scrambled bytes, so the first length sits at
  // offset 6 and is 14, the length of "$INSTDIR\a.txt".
  EXPECT_EQ(LoadLE16(log.data()), 2);
  EXPECT_EQ(LoadLE16(log.data() + 2), 0);
  EXPECT_EQ(LoadLE16(log.data() + 4), 1);
  EXPECT_EQ(LoadLE16(log.data() + 6), 14);
  const AnsiString first(reinterpret_cast<const char*>(log.data() + 8), 14);
  EXPECT_EQ(first, ScrambleText(InstallLogKey(), "$INSTDIR\\a.txt"));
  EXPECT_NE(first, "$INSTDIR\\a.txt") << "the texts are not plain";
  // Scrambling keeps the length of a text, so the size can be added up: 6 for the counts, 2 + 14
  // for the first file, 2 + 16 for the second, then 2 and the folder's own length.
  EXPECT_EQ(log.size(), 6u + 2 + 14 + 2 + list.Files[1].size() + 2 + InstallDir().size());

  TUninstallList loaded;
  // An entry from before the load, which must not survive it: the comparison of Files below would
  // fail.
  loaded.AddFile("$INSTDIR\\old.txt");
  ASSERT_TRUE(loaded.LoadLog(root, "Game_"));
  EXPECT_EQ(loaded.Files, list.Files);
  EXPECT_EQ(loaded.Folders, list.Folders);
  EXPECT_TRUE(loaded.RegistryEntries.empty());
  // Saving what was loaded gives identical bytes, so scrambling depends on the text and the key
  // alone, with nothing random in it.
  ASSERT_TRUE(loaded.SaveLog(root, "Again_"));
  EXPECT_EQ(test::ReadWholeFile(root + "\\Again_install.log"), log) << "byte for byte";

  ASSERT_TRUE(TUninstallList{}.SaveLog(root, ""));
  EXPECT_TRUE(platform::FileExists(root + "\\install.log")) << "no prefix: install.log";
  // A log that does not exist is an ordinary false, while a damaged one throws, as the next test
  // shows.
  EXPECT_FALSE(loaded.LoadLog(root, "Missing_"));
  EXPECT_EQ(loaded.Files, list.Files) << "a missing log leaves the list alone";
}

TEST_F(UninstallListTest, DamagedLogsAreRefused) {
  TUninstallList list;
  list.Files = {"$INSTDIR\\a.txt"};
  list.RegistryEntries = {RegistryRecord("HKCU", "Software\\Demo", "Path", "x")};
  list.Folders = {"C:\\Demo"};
  ASSERT_TRUE(list.SaveLog(root, ""));
  const Buffer log = test::ReadWholeFile(root + "\\install.log");
  // Tries every shorter length, from an empty file to one lacking its last byte. The lists have
  // one entry each, so the cuts fall in the counts, in the lengths and in the texts.
  for (std::size_t cut = 0; cut < log.size(); ++cut) {
    test::WriteWholeFile(root + "\\cut_install.log",
                         Buffer(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(cut)));
    TUninstallList loaded;
    loaded.AddFolder("kept");
    EXPECT_THROW(loaded.LoadLog(root, "cut_"), FormatError) << "cut at " << cut;
    // A failed load must leave the list as it was, so decoding may not fill the lists before the
    // whole log has proved sound.
    EXPECT_EQ(loaded.Folders, std::vector<AnsiString>{"kept"});
  }
  // Announces 65535 files and a first text of 65535 bytes, with no data behind them. The counts
  // must be checked against what the log really holds.
  Buffer huge = {0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF};
  test::WriteWholeFile(root + "\\huge_install.log", huge);
  TUninstallList loaded;
  EXPECT_THROW(loaded.LoadLog(root, "huge_"), FormatError);
}

// The keys an installation made follow the three lists, in logs that have
// any; a log without them keeps its bytes, and a cut inside them is refused.
TEST_F(UninstallListTest, CreatedKeysFollowTheListsOnlyWhenThereAreAny) {
  TUninstallList list;
  list.Files = {"$INSTDIR\\a.txt"};
  list.RegistryEntries = {RegistryRecord("HKCU", "Software\\Demo\\Settings", "Path", "x")};
  const Buffer without = list.EncodeLog();
  // A created key is kept as a registry record whose value name and data are empty.
  list.AddCreatedKey(RegistryRecord("HKCU", "Software\\Demo", "", ""));
  list.AddCreatedKey(RegistryRecord("HKCU", "Software\\Demo\\Settings", "", ""));
  list.AddCreatedKey(RegistryRecord("HKCU", "software\\demo", "", ""));
  ASSERT_EQ(list.CreatedKeys.size(), 2u) << "no duplicates, in any letter case";
  const Buffer with = list.EncodeLog();
  ASSERT_GT(with.size(), without.size());
  // The log with keys begins with exactly the bytes of the one without, so the keys are purely an
  // addition at the end.
  EXPECT_TRUE(std::equal(without.begin(), without.end(), with.begin())) << "the three lists as before";

  TUninstallList loaded;
  loaded.DecodeLog(with, "test");
  EXPECT_EQ(loaded.CreatedKeys, list.CreatedKeys);
  EXPECT_EQ(loaded.RegistryEntries, list.RegistryEntries);
  // The list still holds two keys from the load before, so decoding a log without keys has to
  // clear them.
  loaded.DecodeLog(without, "test");
  EXPECT_TRUE(loaded.CreatedKeys.empty()) << "an earlier log has none";
  // Starts one byte past the three lists. A cut exactly at without.size() is a complete log with
  // no created keys, and is accepted.
  for (std::size_t cut = without.size() + 1; cut < with.size(); ++cut)
    EXPECT_THROW(
        loaded.DecodeLog(Buffer(with.begin(), with.begin() + static_cast<std::ptrdiff_t>(cut)), "test"),
        FormatError)
        << "cut at " << cut;
}

TEST_F(UninstallListTest, RemovalOrder) {
  // What an installation made: two folders, a file in each, a file the user added, a registry value.
  const AnsiString outer = InstallDir(), inner = InstallDir() + "\\data";
  test::MakeFolders(inner);
  test::WriteWholeFile(outer + "\\a.txt", test::TextBytes("a"));
  test::WriteWholeFile(inner + "\\b.txt", test::TextBytes("b"));
  test::WriteWholeFile(inner + "\\mine.txt", test::TextBytes("the user's"));
  const AnsiString key = "Software\\QvpTest\\" + test::UniqueName("removal");
  {
    // The block closes the key before the removal opens it again.
    auto made = platform::RegistryKey::Open(platform::RegRoot::CurrentUser, key, platform::KeyAccess::Create);
    ASSERT_TRUE(made);
    made->WriteString("Path", "x");
    made->WriteString("Other", "y");
  }

  TUninstallList list;
  list.AddFolder(outer);
  list.AddFolder(inner);
  // The folder is listed twice, as the list allows. The second attempt finds the same folder
  // again, or finds it gone, and must not be reported.
  list.AddFolder(inner);
  list.AddFile(outer + "\\a.txt");
  list.AddFile(inner + "\\b.txt");
  // A file that is not there is not a refusal: RemoveFiles still returns an empty list. The
  // registry entry under a missing key below is passed over in the same way.
  list.AddFile(outer + "\\never-written.txt");
  list.AddRegistryEntry(RegistryRecord("HKCU", key, "Path", "x"));
  list.AddRegistryEntry(RegistryRecord("HKCU", key + "\\Missing", "Path", "x"));
  EXPECT_TRUE(RemoveFiles(list.Files, outer).empty());
  // Both folders stay because of mine.txt, yet nothing is returned. The result names paths that
  // were refused, not folders that still hold something.
  EXPECT_TRUE(list.RemoveFolders(outer).empty());
  list.RemoveRegistryValues();

  EXPECT_FALSE(platform::FileExists(outer + "\\a.txt"));
  EXPECT_FALSE(platform::FileExists(inner + "\\b.txt"));
  EXPECT_TRUE(platform::FileExists(inner + "\\mine.txt")) << "the user's file stays, and so do its folders";
  EXPECT_TRUE(platform::FolderExists(inner));
  {
    const auto kept =
        platform::RegistryKey::Open(platform::RegRoot::CurrentUser, key, platform::KeyAccess::Write);
    ASSERT_TRUE(kept) << "keys themselves stay";
    EXPECT_FALSE(kept->ValueExists("Path"));
    EXPECT_TRUE(kept->ValueExists("Other"));
  }
  // TearDown removes only the folder tree, so the registry key has to be deleted here.
  platform::DeleteRegistryKey(platform::RegRoot::CurrentUser, key);

  platform::RemoveFile(inner + "\\mine.txt");
  // The folders were added outer first, but outer can only go once inner is gone, so the removal
  // cannot simply follow the list's order.
  list.RemoveFolders(outer);
  EXPECT_FALSE(platform::FolderExists(outer)) << "inner folders go first, the installation folder last";
}

TEST(UninstallPaths, OnlyFullDrivePathsAreRemovable) {
  struct Case {
    const char* path;
    bool removable;
  };
  // A path must start with a drive letter, a colon and a backslash, and must have no empty, "." or
  // ".." part after that. Forward slashes do not hide such a part, and a colon further on, which
  // names a file stream, is refused as well.
  const Case cases[] = {
      {"C:\\Games\\Demo\\a.txt", true},
      {"c:\\Games\\Demo\\", true},  // a folder with its closing backslash
      {"C:\\", true},
      {"a.txt", false},  // relative: resolved against whatever folder is current
      {"Games\\a.txt", false},
      {"\\Windows\\a.txt", false},
      {"\\\\server\\share\\a.txt", false},
      {"C:a.txt", false},
      {"C:\\Games\\..\\Windows\\a.txt", false},
      {"C:\\Games\\Demo\\..", false},
      {"C:\\Games\\.\\a.txt", false},
      {"C:\\Games\\.. \\a.txt", false},  // Windows reads ".. " as ".."
      {"C:\\Games\\. .\\a.txt", false},
      {"C:\\Games\\\\a.txt", false},
      {"C:\\Games\\a.txt:stream", false},
      {"C:\\Games/../Windows\\a.txt", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsRemovablePath(c.path), c.removable) << c.path;
}

TEST_F(UninstallListTest, RemovalRefusesWhatIsNotAFullPathOrLeadsThroughALink) {
  const AnsiString product = InstallDir();
  test::MakeFolders(product + "\\data");
  test::MakeFolders(root + "\\Theirs");
  test::WriteWholeFile(product + "\\data\\mine.txt", test::TextBytes("x"));
  test::WriteWholeFile(root + "\\Theirs\\precious.txt", test::TextBytes("keep me"));
  // Making the link may fail on some systems, so the expectations below depend on whether it is
  // there.
  const bool links = test::MakeFolderLink(product + "\\planted", root + "\\Theirs");

  // In order: a plain file inside the product folder, one reached through the link, one reached
  // through "..", and a relative path. Only the first may be removed.
  const std::vector<AnsiString> files = {product + "\\data\\mine.txt", product + "\\planted\\precious.txt",
                                         product + "\\..\\Theirs\\precious.txt", "precious.txt"};
  const std::vector<AnsiString> refused = RemoveFiles(files, product);
  EXPECT_FALSE(platform::FileExists(product + "\\data\\mine.txt"));
  EXPECT_EQ(test::ReadWholeFile(root + "\\Theirs\\precious.txt"), test::TextBytes("keep me"));
  // With the link, everything from index 1 on is refused. Without it, planted\precious.txt is just
  // a missing file, which is no refusal, so the refused ones start at index 2.
  EXPECT_EQ(refused, links ? std::vector<AnsiString>(files.begin() + 1, files.end())
                           : std::vector<AnsiString>(files.begin() + 2, files.end()));

  TUninstallList list;
  // As with the files, "relative" is refused in either case and the other folder only when the
  // link exists.
  list.Folders = {product + "\\planted\\inner", "relative"};
  EXPECT_EQ(list.RemoveFolders(product).size(), links ? 2u : 1u);
  if (links) {
    EXPECT_TRUE(PassesThroughLink(product + "\\planted\\x", product));
  }
  EXPECT_FALSE(PassesThroughLink(root + "\\Theirs\\precious.txt", product))
      << "outside the folder: not checked";
}

// A file another program holds open cannot go now: asked to, the removal has
// the system delete it at the restart and lists it, whether it lies in the
// installation folder (reached through its open folders) or outside. Asked
// nothing, it leaves the file as before. Nothing else is put off: a folder
// under a logged file's name, right after a file in use, stays as it is.
TEST_F(UninstallListTest, FileInUseIsRemovedAtRestart) {
  const AnsiString product = InstallDir();
  const AnsiString outside = root + "\\Shared";
  const AnsiString heldInside = product + "\\held.dll", folder = product + "\\folder.txt",
                   free = product + "\\free.txt", heldOutside = outside + "\\held.ini";
  // Both passes build the same files and differ only in whether a list for the restart is handed
  // over.
  for (const bool asked : {true, false}) {
    SCOPED_TRACE(asked ? "deleted at the restart" : "left as before");
    // Makes a folder under a name that looks like a file's, and the product folder above it on the
    // way.
    test::MakeFolders(folder);
    test::MakeFolders(outside);
    for (const AnsiString& file : {heldInside, free, heldOutside})
      test::WriteWholeFile(file, test::TextBytes("x"));
    std::vector<AnsiString> atRestart;
    {
      // An exclusive open keeps others from deleting the file. The handles live until the end of
      // this block, so the files are in use during the removal and free again for the clean-up
      // below.
      std::vector<platform::File> holders;
      for (const AnsiString& file : {heldInside, heldOutside})
        holders.push_back(*platform::File::Open(file, platform::FileAccess::Read,
                                                platform::FileShare::Exclusive,
                                                platform::FileCreation::OpenExisting));
      // A null list means that nothing may be put off. Either way a file in use is not returned as
      // refused, so the caller learns of it only through atRestart.
      EXPECT_TRUE(
          RemoveFiles({heldInside, folder, free, heldOutside}, product, {}, asked ? &atRestart : nullptr)
              .empty());
    }
    // The pending operations are read first and then withdrawn. Left in place, they would stay
    // registered with the system and also show up in the second pass, which expects none.
    const std::vector<test::RestartOperation> pending = test::RestartOperationsBelow(root);
    test::ForgetRestartOperationsBelow(root);
    EXPECT_TRUE(platform::FileExists(heldInside));
    EXPECT_TRUE(platform::FolderExists(folder));
    EXPECT_FALSE(platform::FileExists(free));
    EXPECT_TRUE(platform::FileExists(heldOutside));
    if (asked) {
      EXPECT_EQ(atRestart, (std::vector<AnsiString>{heldInside, heldOutside}));
      // An operation with an empty target is a deletion. The folder must not appear here, though
      // it comes right after a file that was put off.
      EXPECT_EQ(pending, (std::vector<test::RestartOperation>{{heldInside, ""}, {heldOutside, ""}}));
    } else {
      EXPECT_TRUE(pending.empty());
    }
    // Both trees go, so the second pass starts from nothing and its checks cannot be met by files
    // left from the first.
    test::RemoveTree(product);
    test::RemoveTree(outside);
  }
}

}  // namespace
}  // namespace qvp::uninstall
