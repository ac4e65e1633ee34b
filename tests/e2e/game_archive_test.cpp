// A setup built by qvpbuild patches a game archive that the test made: new
// and replaced files and waves, the official flag and a duplicate entry, read
// back by the test's own reader and by qvpbuild --list-archive.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <sstream>

#include "gamearchive/game_archive_fixture.h"
#include "gamearchive/listing.h"
#include "gamearchive/pak_system.h"
#include "platform/file.h"
#include "platform/system.h"
#include "support/child_process.h"
#include "support/scratch.h"

namespace qvp {
namespace {

// Builds small patch setups from script lines, runs them unattended against a game archive written
// by the fixture helpers, and reads back what became of it. SetUp lays out a folder of new files
// and waves beside an empty Target folder; a test then writes game.pak if its case needs one,
// calls Build and after that Install, which starts the patch.exe that Build left. Each test has a
// scratch folder of its own, removed at the end. Refusals are judged by exit code and message, and
// for a wrong password also by the archive's bytes.
class GameArchiveSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(test::BuilderPath().empty()) << "run with --builder=PATH";
    folder = platform::TempFolder() + test::UniqueName("game") + "\\";
    target = folder + "Target";
    for (const char* sub : {"patch\\Data", "patch\\Sounds\\Effects", "Target"})
      test::MakeFolders(folder + sub);
    test::WriteWholeFile(folder + "patch\\Data\\One.txt", test::TextBytes("one, patched"));
    test::WriteWholeFile(folder + "patch\\Data\\New.txt", test::TextBytes("a new file"));
    test::WriteWholeFile(folder + "patch\\Data\\Empty.txt", {});
    test::WriteWholeFile(folder + "patch\\Sounds\\Boom.wav",
                         test::WaveFile(1, 16, test::SinePcm(3000, 1, 40, 9000)));
    test::WriteWholeFile(folder + "patch\\Sounds\\Effects\\Hit.wav",
                         test::WaveFile(2, 16, test::SinePcm(500, 2, 10, 9000)));
  }
  void TearDown() override { test::RemoveTree(folder); }

  AnsiString Native(const AnsiString& name) const { return test::NativePath(folder + name); }
  AnsiString ArchivePath() const { return target + "\\game.pak"; }
  Buffer ArchiveBytes() const { return test::ReadWholeFile(ArchivePath()); }

  test::ChildResult Build(const std::string& lines) {
    const std::string script = "name \"Game Patch\"\ninstalldir C:\\GamePatch\noutfile patch.exe\n" + lines;
    test::WriteWholeFile(folder + "setup.qvs", Buffer(script.begin(), script.end()));
    return test::RunChild({test::BuilderPath(), Native("setup.qvs"), "--stub",
                           test::NativePath(test::StubPath()), "--languages", Native("none"), "--layouts",
                           Native("none")});
  }
  // /D= takes the place of the script's installdir, so the bare name game.pak in the script lines
  // means the archive in Target.
  test::ChildResult Install() { return test::RunChild({folder + "patch.exe", "/S", "/D=" + target}); }

  AnsiString folder, target;
};

TEST_F(GameArchiveSetup, PatchesFilesWavesFlagAndDuplicate) {
  const test::FixtureEntry one = test::FileEntry("Data\\One.txt", test::TextBytes("one"));
  const test::FixtureEntry keep = test::FileEntry("Data\\Keep.txt", test::TextBytes("keep"));
  // One.txt is also in the patch folder and gets replaced, while Keep.txt is not and has to
  // survive as it is.
  test::WriteWholeFile(ArchivePath(), test::MakeGameArchive({one, keep}));
  const test::ChildResult built = Build(
      "qvpupdate patch\\ GamePw game.pak\n"
      "qvpofficial game.pak pelkrin 1\n"
      "duplicateentry game.pak Data\\New.txt Data\\Alias.txt\n");
  ASSERT_EQ(built.ExitCode, 0) << built.Stderr;
  test::ChildResult run = Install();
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;

  const Buffer bytes = ArchiveBytes();
  const test::ParsedArchive a = test::ParseGameArchive(bytes);
  ASSERT_TRUE(a.Valid);
  EXPECT_EQ(a.Password, "GamePw");
  EXPECT_TRUE(a.Official);
  std::vector<AnsiString> names;
  for (const test::ParsedEntry& e : a.Entries) names.push_back(e.Name);
  // The untouched entry stays in front, the patched ones follow folder by folder and the duplicate
  // comes last. One.txt was first in the old archive and has moved behind Keep.txt, because
  // replacing an entry writes it anew. The duplicate's name comes back in lower case.
  EXPECT_EQ(names,
            (std::vector<AnsiString>{"Data\\Keep.txt", "Data\\Empty.txt", "Data\\New.txt", "Data\\One.txt",
                                     "Sounds\\Boom.wav", "Sounds\\Effects\\Hit.wav", "data\\alias.txt"}));
  EXPECT_EQ(test::FindParsed(a, "Data\\Empty.txt")->UnpackedSize, 0u);
  EXPECT_TRUE(test::UnpackEntry(bytes, *test::FindParsed(a, "Data\\Empty.txt")).empty());
  EXPECT_EQ(test::UnpackEntry(bytes, *test::FindParsed(a, "Data\\One.txt")), test::TextBytes("one, patched"));
  // Equal offsets show that the duplicate points at the bytes already stored for New.txt and is no
  // second copy of them.
  EXPECT_EQ(test::FindParsed(a, "data\\alias.txt")->Offset, test::FindParsed(a, "Data\\New.txt")->Offset);
  EXPECT_EQ(test::FindParsed(a, "Sounds\\Boom.wav")->Kind, 1);
  // 500 stereo frames of 16 bits are 500 * 2 * 2 = 2000 bytes, stored here at full length behind
  // 58 more.
  EXPECT_EQ(test::FindParsed(a, "Sounds\\Effects\\Hit.wav")->StoredSize, 58u + 2000u) << "effects stay raw";

  test::ChildResult listed =
      test::RunChild({test::BuilderPath(), "--list-archive", test::NativePath(ArchivePath())});
  EXPECT_EQ(listed.ExitCode, 0) << listed.Stderr << " (every entry checks out)";
  // What that listing prints, taken in this process.
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(gamearchive::ListGameArchive(ArchivePath(), out, err), 0) << err.str();
  const std::string listing = out.str();
  for (const char* expected : {"password set, official yes", "entries: 7", "ok        Data\\New.txt",
                               "ok        data\\alias.txt", "sound", "ok        Sounds\\Boom.wav"})
    EXPECT_NE(listing.find(expected), std::string::npos) << expected << "\n" << listing;

  // The same setup again: nothing new in the body, a trailer of the same length.
  run = Install();
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
  // The bytes are compared only up to the table's start. The trailer behind it has to keep its
  // length but may differ in content.
  const Buffer again = ArchiveBytes();
  EXPECT_EQ(again.size(), bytes.size());
  EXPECT_EQ(test::ParseGameArchive(again).TableStart, a.TableStart);
  EXPECT_TRUE(
      std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(a.TableStart), again.begin()));
}

TEST_F(GameArchiveSetup, UpdateKilledEarlierIsPutBackBeforeTheNextOne) {
  const Buffer original = test::MakeGameArchive({test::FileEntry("Data\\Keep.txt", test::TextBytes("keep"))},
                                                test::CurrentTrailer("pw", false, 3, 5));
  test::WriteWholeFile(ArchivePath(), original);
  {
    // An update that got as far as writing an entry and then died: no table in the file.
    gamearchive::TPakSystem died;
    // The order matters: the table is cut first, then an entry is written, and Abandon lets go
    // without completing the update.
    died.OpenArchive(ArchivePath());
    died.CutTable();
    died.PatchEntry("Data\\Half.txt", 4, test::TextBytes("half"));
    died.Abandon();
  }
  // If the archive were still intact here, the rest would pass without any recovery having taken
  // place.
  ASSERT_NE(ArchiveBytes(), original);
  const test::ChildResult built = Build("qvpupdate patch\\ pw game.pak\n");
  ASSERT_EQ(built.ExitCode, 0) << built.Stderr;
  const test::ChildResult run = Install();
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
  const test::ParsedArchive a = test::ParseGameArchive(ArchiveBytes());
  ASSERT_TRUE(a.Valid);
  EXPECT_EQ(a.Entries.front().Name, "Data\\Keep.txt");
  EXPECT_EQ(test::FindParsed(a, "Data\\Half.txt"), nullptr) << "the dead update left nothing behind";
  EXPECT_NE(test::FindParsed(a, "Data\\New.txt"), nullptr);
  // The new entries start where the old table started: nothing of the dead update stays as dead space.
  std::uint32_t firstNew = UINT32_MAX;
  // Entry 0 is Keep.txt, checked above, so the search for the lowest offset starts at 1. That
  // offset must equal the stored size of Keep.txt, meaning the new data follows it directly;
  // leftovers of Half.txt in between would push it higher.
  for (std::size_t i = 1; i < a.Entries.size(); ++i) firstNew = std::min(firstNew, a.Entries[i].Offset);
  EXPECT_EQ(firstNew, a.Entries.front().StoredSize);
  EXPECT_FALSE(platform::FileExists(gamearchive::SideFilePath(ArchivePath())));
}

TEST_F(GameArchiveSetup, WrongPasswordEndsTheRunAndLeavesTheArchive) {
  const Buffer original = test::MakeGameArchive({test::FileEntry("Data\\One.txt", test::TextBytes("one"))},
                                                test::CurrentTrailer("Secret", false, 4, 2));
  test::WriteWholeFile(ArchivePath(), original);
  // The password differs from the archive's "Secret" only in the case of its first letter, which
  // is enough to be refused.
  const test::ChildResult built = Build("qvpupdate patch\\ secret game.pak\n");
  ASSERT_EQ(built.ExitCode, 0) << built.Stderr;
  const test::ChildResult run = Install();
  EXPECT_EQ(run.ExitCode, 2);
  EXPECT_NE(run.Stderr.find("Error Incorrect Password"), std::string::npos) << run.Stderr;
  EXPECT_EQ(ArchiveBytes(), original);
}

TEST_F(GameArchiveSetup, MissingArchiveEndsUnattendedRunsWithoutRetrying) {
  const test::ChildResult built = Build("qvpupdate patch\\ pw game.pak\n");
  ASSERT_EQ(built.ExitCode, 0) << built.Stderr;
  // No game.pak was written into Target. Nobody is there to answer in an unattended run, so it has
  // to end by itself with the full path in its message.
  const test::ChildResult run = Install();
  EXPECT_EQ(run.ExitCode, 2);
  EXPECT_NE(run.Stderr.find("File not found: \"" + ArchivePath() + "\"."), std::string::npos) << run.Stderr;
}

TEST_F(GameArchiveSetup, BuilderRefusesAPasswordTooLongToBeReadBack) {
  // The two builds stand on either side of the limit: 42 characters are refused and 41 are
  // accepted. Neither setup is run.
  const test::ChildResult built = Build("qvpupdate patch\\ " + std::string(42, 'p') + " game.pak\n");
  EXPECT_EQ(built.ExitCode, 1);
  EXPECT_NE(built.Stderr.find("setup.qvs:4: error: The archive password is longer than 41 characters"),
            std::string::npos)
      << built.Stderr;
  EXPECT_EQ(Build("qvpupdate patch\\ " + std::string(41, 'p') + " game.pak\n").ExitCode, 0);
}

}  // namespace
}  // namespace qvp
