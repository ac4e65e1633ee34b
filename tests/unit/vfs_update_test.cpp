// vfsupdate on the install side: which archive is open when, what is saved,
// and what the user hears when an archive is missing, damaged or full.
#include <gtest/gtest.h>

#include "archive/pak.h"
#include "base/endian.h"
#include "commands/command.h"
#include "commands/vfs_commands.h"
#include "engine/installed_files.h"
#include "engine/path_vars.h"
#include "engine/run_end.h"
#include "engine/setup_thread.h"
#include "platform/attributes.h"
#include "platform/file.h"
#include "support/engine_fixture.h"
#include "support/vfs_reader.h"
#include "vfs/create.h"
#include "vfs/format.h"
#include "vfs/vfs_file.h"

namespace qvp::commands {
namespace {

// Runs compiled vfsupdate lines through the registered command handler against small archives in
// the install folder, then reads the archives back from disk to see what was saved. Line builds a
// script line, and Run appends it to the run's compiled lines and calls the handler with its
// index. The archive a line leaves open is state that outlives the line, so tests ask
// HasCurrentVfsArchive about it and TearDown closes it. What the user hears is checked through the
// recorded statuses, finish texts and channel messages.
class VfsUpdate : public test::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    RegisterCommands(list);
    // Cleared first so that the language added below gets index 0, the one made current. Its texts
    // are what the tests compare: 29, 19 and 20 give the opening, progress and saving statuses, 23
    // the finish text of a failed run.
    run.Languages.Clear();
    const Buffer language =
        test::LanguageFile({u"English", u"0409;", u"19 <%QVPNAME%> <%FNUM%>/<%FTOTAL%>",
                            u"20 Saving <%QVPNAME%>", u"23 Setup failed.", u"29 Opening <%QVPNAME%>"});
    run.Languages.AddLanguage(language.data(), language.size());
    run.Languages.CurrentIndex = 0;
    test::MakeFolders(InstallDir());
  }
  void TearDown() override {
    // Some tests end with an archive still open. It is closed before the base class cleans up, and
    // an error from closing is swallowed so that the rest of the cleanup still runs.
    try {
      CloseCurrentVfsArchive(run);
    } catch (const std::exception&) {
    }
    // The damaged archive test leaves a.vfs read-only on purpose, and Windows refuses to delete a
    // read-only file. Both names are tried whether or not the test made them.
    for (const char* name : {"a.vfs", "b.vfs"}) platform::ClearReadOnly(Archive(name));
    EngineFixture::TearDown();
  }

  AnsiString Archive(const char* name) const { return InstallDir() + "\\" + name; }
  void MakeArchive(const char* name, std::int32_t blocks = 256) {
    // A failed ASSERT returns from this helper only; the calling test goes on with its next
    // statement.
    ASSERT_TRUE(vfs::CreateVfsArchive(Archive(name), {512, blocks, 16, "test"}));
  }
  // A compiled vfsupdate line: source, archive, the save-now text when given, the group.
  archive::TCompLine Line(const char* archiveName, const char* saveNow, int group) {
    archive::TCompLine line;
    // Command numbers are stored one higher than the index in the list; Run takes the 1 off again.
    line.Command = list.Find("vfsupdate") + 1;
    line.Args = {"src\\", archiveName};
    // A null text leaves the argument out, while an empty one is still passed. For a.vfs and group
    // 1, null gives three arguments (src\, a.vfs, 1) and "0" gives four (src\, a.vfs, 0, 1), so
    // the group is the last one either way.
    if (saveNow) line.Args.push_back(saveNow);
    line.Args.push_back(std::to_string(group));
    line.ArgCount = static_cast<std::int32_t>(line.Args.size());
    // The index the line will have once it is appended. It holds only if nothing else is added to
    // the list between building the line and running it.
    line.LineIndex = static_cast<std::int32_t>(run.CompiledLines.Lines.size());
    return line;
  }
  void Run(const archive::TCompLine& line) {
    // Appended before the call, because the handler is handed only the index and not the line
    // itself.
    run.CompiledLines.Lines.push_back(line);
    list.At(line.Command - 1).SFXProcess(run, line.LineIndex);
  }
  std::vector<std::string> Statuses() const {
    std::vector<std::string> texts;
    for (const WideString& s : view.Statuses()) texts.push_back(platform::WideToAnsi(s));
    return texts;
  }
  // The archive as saved: its digest holds and the index names every file.
  void ExpectSaved(const char* name, const std::vector<std::string>& files) {
    const test::VfsImage image = test::ReadVfs(Archive(name));
    // The digest fills 16 bytes from offset 28, so the part it is computed over starts right
    // behind it, at 28 + 16 = 44.
    EXPECT_EQ(image.Digest, test::DigestFrom44(image.Bytes)) << name;
    // The stored count of used blocks must agree with the number of blocks marked in use in the
    // table.
    EXPECT_EQ(image.UsedBlocks, image.InUseCount()) << name;
    const auto index = test::ReadHashIndex(vfs::HashIndexPath(Archive(name)));
    // Only the files named by the caller are looked for; others in the archive do not fail the
    // check. The index holds path hashes, and a file's place in it does not matter.
    for (const std::string& file : files) {
      ASSERT_TRUE(image.Find(file)) << file;
      const std::uint32_t hash = test::VfsPathHash(file);
      EXPECT_TRUE(std::any_of(index.begin(), index.end(), [&](const auto& r) { return r.Hash == hash; }))
          << file;
    }
  }

  TCommandList list;
};

TEST_F(VfsUpdate, EachArchiveIsSavedAtTheEndOfItsOwnLine) {
  MakeArchive("a.vfs");
  MakeArchive("b.vfs");
  // The number after each name is the file's group, which a line picks with its last argument:
  // group 1 goes to a.vfs, group 2 to b.vfs.
  SetArchive({{"maps\\x\\y.dat", 1, test::TextBytes("y")},
              {"top.txt", 1, test::TextBytes("top")},
              {"b.txt", 2, test::TextBytes("b")}});
  Run(Line("a.vfs", "1", 1));
  EXPECT_FALSE(HasCurrentVfsArchive());
  ExpectSaved("a.vfs", {"maps\\x\\y.dat", "top.txt"});
  Run(Line("b.vfs", nullptr, 2));
  EXPECT_FALSE(HasCurrentVfsArchive());
  ExpectSaved("b.vfs", {"b.txt"});
  // The count shown stays below the total: two files give 0/2, 0/2, 1/2, and a single file gives
  // 0/1 twice, before the saving text follows.
  EXPECT_EQ(Statuses(),
            (std::vector<std::string>{"Opening a.vfs", "a.vfs 0/2", "a.vfs 0/2", "a.vfs 1/2", "Saving a.vfs",
                                      "Opening b.vfs", "b.vfs 0/1", "b.vfs 0/1", "Saving b.vfs"}));
  EXPECT_EQ(run.ExtractedFiles.load() >= 3, true);
  EXPECT_FALSE(run.SetupFailed);
}

TEST_F(VfsUpdate, AnArchiveKeptOpenIsSavedBeforeTheNextLineOpensItsOwn) {
  MakeArchive("a.vfs");
  MakeArchive("b.vfs");
  SetArchive({{"a.txt", 1, test::TextBytes("a")}, {"b.txt", 2, test::TextBytes("b")}});
  Run(Line("a.vfs", "0", 1));
  EXPECT_TRUE(HasCurrentVfsArchive());
  EXPECT_EQ(test::ReadVfs(Archive("a.vfs")).Digest, (std::array<std::uint8_t, 16>{}));  // not saved yet
  Run(Line("b.vfs", "1", 2));
  ExpectSaved("a.vfs", {"a.txt"});
  // Statuses builds a new vector on each call, so one copy is kept: the two iterators compared
  // below must come from the same vector.
  const std::vector<std::string> statuses = Statuses();
  const auto saving = std::find(statuses.begin(), statuses.end(), "Saving a.vfs");
  const auto opening = std::find(statuses.begin(), statuses.end(), "Opening b.vfs");
  ASSERT_NE(saving, statuses.end());
  EXPECT_LT(saving, opening);
}

TEST_F(VfsUpdate, OnlyAOneOrNoThirdArgumentSavesAtOnce) {
  const struct {
    const char* saveNow;
    bool keptOpen;
  } cases[] = {{nullptr, false}, {"1", false}, {"0", true}, {"true", true}, {"yes", true}, {"", true}};
  MakeArchive("a.vfs");
  SetArchive({{"a.txt", 1, test::TextBytes("a")}});
  for (const auto& c : cases) {
    Run(Line("a.vfs", c.saveNow, 1));
    EXPECT_EQ(HasCurrentVfsArchive(), c.keptOpen) << (c.saveNow ? c.saveNow : "(none)");
    // Each case must start with no archive open, or the state left by the one before would decide
    // the result.
    CloseCurrentVfsArchive(run);
  }
}

TEST_F(VfsUpdate, TheRunSavesWhatItsLastLineLeftOpen) {
  MakeArchive("a.vfs");
  SetArchive({{"d\\a.txt", 1, test::TextBytes("a")}});
  // Set directly instead of through Run, since here the setup thread is to execute the line. The
  // list is still empty when Line is called, so the line gets index 0, its place in the new list.
  run.CompiledLines.Lines = {Line("a.vfs", "0", 1)};
  {
    engine::TSetupThread worker(
        run, [this](engine::TSetupRun& running, std::int32_t command, std::int32_t lineIndex) {
          // The thread passes on the command number as stored in the line, hence the same minus 1
          // as in Run.
          list.At(command - 1).SFXProcess(running, lineIndex);
        });
    worker.RunAndWait(nullptr);
  }
  EXPECT_FALSE(HasCurrentVfsArchive());
  ExpectSaved("a.vfs", {"d\\a.txt"});
}

TEST_F(VfsUpdate, TheIndexOfAnArchiveThisSetupInstalledIsLoggedWithIt) {
  MakeArchive("a.vfs");
  MakeArchive("b.vfs");
  // Logged before the update runs, and only for a.vfs: this is the one difference between the two
  // archives that the test relies on.
  engine::LogInstalledFile(run, Archive("a.vfs"));
  SetArchive({{"a.txt", 1, test::TextBytes("a")}, {"b.txt", 2, test::TextBytes("b")}});
  Run(Line("a.vfs", nullptr, 1));
  Run(Line("b.vfs", nullptr, 2));  // the product's own archive: its index stays when uninstalled
  // The uninstall list is asked with path variables collapsed, so the full path has to be
  // converted before the lookup.
  EXPECT_TRUE(run.UninstallList.HasFile(engine::CollapsePathVars(run, vfs::HashIndexPath(Archive("a.vfs")))));
  EXPECT_FALSE(
      run.UninstallList.HasFile(engine::CollapsePathVars(run, vfs::HashIndexPath(Archive("b.vfs")))));
}

TEST_F(VfsUpdate, AMissingArchiveFailsTheRun) {
  SetArchive({{"a.txt", 1, test::TextBytes("a")}});
  Run(Line("missing.vfs", nullptr, 1));
  EXPECT_EQ(channel.Lines(), (std::vector<AnsiString>{"VFS Error|Error: Unable to find <missing.vfs>"}));
  EXPECT_EQ(view.Finishes(), (std::vector<WideString>{u"Setup failed."}));
  EXPECT_TRUE(run.SetupFailed);
  EXPECT_TRUE(run.ArchiveFailed) << "an archive error, as a missing game archive is";
  EXPECT_EQ(channel.Ways(), (std::vector<AnsiString>{"tell"})) << "told, not asked";
  // Opening for an update must not create the archive it failed to find.
  EXPECT_FALSE(platform::FileExists(Archive("missing.vfs")));
}

TEST_F(VfsUpdate, AnEmptyGroupLeavesAnOpenArchiveOpen) {
  MakeArchive("a.vfs");
  SetArchive({{"a.txt", 1, test::TextBytes("a")}});
  Run(Line("a.vfs", "0", 1));
  Run(Line("b.vfs", "1", 2));  // group 2 is empty: b.vfs is not even looked for
  EXPECT_TRUE(HasCurrentVfsArchive());
  // b.vfs was never made, so an attempt to open it would have left the missing archive error here.
  EXPECT_TRUE(channel.Lines().empty());
}

TEST_F(VfsUpdate, ADamagedArchiveIsReportedAndLeftAsItWas) {
  MakeArchive("a.vfs");
  Buffer bytes = test::ReadWholeFile(Archive("a.vfs"));
  bytes.resize(bytes.size() - 1);  // the last root slot cut short
  test::WriteWholeFile(Archive("a.vfs"), bytes);
  // Set after the cut bytes are written, as a read-only file could not be overwritten. It also
  // shows below that a refused archive keeps its attribute.
  ASSERT_TRUE(platform::SetReadOnly(Archive("a.vfs")));
  SetArchive({{"a.txt", 1, test::TextBytes("a")}});
  Run(Line("a.vfs", nullptr, 1));
  ASSERT_EQ(channel.Lines().size(), 1u);
  // rfind with position 0 tests for a prefix: the message must begin with the full path of the
  // archive, while the reason after it is left open.
  EXPECT_EQ(channel.Lines()[0].rfind("VFS Error|The VFS archive " + Archive("a.vfs"), 0), 0u)
      << channel.Lines()[0];
  EXPECT_TRUE(run.SetupFailed);
  EXPECT_TRUE(run.ArchiveFailed);
  EXPECT_EQ(test::ReadWholeFile(Archive("a.vfs")), bytes);
  EXPECT_TRUE(platform::IsReadOnly(Archive("a.vfs")));
  EXPECT_FALSE(platform::FileExists(vfs::HashIndexPath(Archive("a.vfs"))));
}

TEST_F(VfsUpdate, AReadOnlyArchiveIsMadeWritable) {
  MakeArchive("a.vfs");
  ASSERT_TRUE(platform::SetReadOnly(Archive("a.vfs")));
  SetArchive({{"a.txt", 1, test::TextBytes("a")}});
  Run(Line("a.vfs", nullptr, 1));
  EXPECT_FALSE(platform::IsReadOnly(Archive("a.vfs")));
  ExpectSaved("a.vfs", {"a.txt"});
}

TEST_F(VfsUpdate, AFullArchiveKeepsWhatWasAddedAndIsSaved) {
  MakeArchive("a.vfs", 3);
  // The order matters: the two small files go in first, so the archive has already changed when
  // big.bin no longer fits into what is left of the three blocks.
  SetArchive({{"one.txt", 1, test::TextBytes("1")},
              {"two.txt", 1, test::TextBytes("2")},
              {"big.bin", 1, test::NoiseBytes(2000, 9)},
              {"four.txt", 1, test::TextBytes("4")}});
  Run(Line("a.vfs", nullptr, 1));
  ASSERT_EQ(channel.Lines().size(), 1u);
  EXPECT_NE(channel.Lines()[0].find("archive full"), std::string::npos) << channel.Lines()[0];
  EXPECT_TRUE(run.SetupFailed);
  EXPECT_FALSE(HasCurrentVfsArchive());
  ExpectSaved("a.vfs", {"one.txt", "two.txt"});
  const test::VfsImage image = test::ReadVfs(Archive("a.vfs"));
  EXPECT_FALSE(image.Find("big.bin"));
  // The blocks tried for big.bin must not stay behind in a broken chain.
  EXPECT_TRUE(image.BadBlocks().empty());
}

// Refused before its first change, the archive and its index stay byte for byte as they were.
TEST_F(VfsUpdate, ARunRefusedBeforeItsFirstChangeWritesNothing) {
  MakeArchive("a.vfs", 3);
  const Buffer before = test::ReadWholeFile(Archive("a.vfs"));
  const AnsiString index = vfs::HashIndexPath(Archive("a.vfs"));
  // Whether an index exists beforehand is recorded, not assumed: if there was none, none may
  // appear.
  const bool hadIndex = platform::FileExists(index);
  const Buffer indexBefore = hadIndex ? test::ReadWholeFile(index) : Buffer();
  // big.bin comes first here, so the refusal falls before any change. one.txt would fit, but the
  // unchanged bytes show that the run does not go on to it.
  SetArchive({{"big.bin", 1, test::NoiseBytes(2000, 9)}, {"one.txt", 1, test::TextBytes("1")}});
  Run(Line("a.vfs", nullptr, 1));
  ASSERT_EQ(channel.Lines().size(), 1u);
  EXPECT_NE(channel.Lines()[0].find("archive full"), std::string::npos) << channel.Lines()[0];
  EXPECT_TRUE(run.SetupFailed);
  EXPECT_EQ(test::ReadWholeFile(Archive("a.vfs")), before);
  EXPECT_EQ(platform::FileExists(index), hadIndex);
  if (hadIndex) {
    EXPECT_EQ(test::ReadWholeFile(index), indexBefore);
  }
}

// A block an interrupted update left marked in use is freed when the archive
// opens: that opening changed the archive, and it is saved whole even when
// the run is refused before its own first change.
TEST_F(VfsUpdate, BlocksFreedOnOpeningAreSavedWhenTheRunIsRefused) {
  MakeArchive("a.vfs", 4);
  {
    test::VfsImage image = test::ReadVfs(Archive("a.vfs"));
    Buffer bytes = image.Bytes;
    // A table entry is 8 bytes, the in-use mark and then the next block. Blocks count from 0, so
    // the last of four is entry 3, 24 bytes into the table.
    StoreLE32(bytes.data() + image.TableStart + 3 * 8, 1);  // the last block in use...
    StoreLE32(bytes.data() + image.TableStart + 3 * 8 + 4,
              0xFFFFFFFFu);                             // ...ending a chain no record starts
    StoreLE32(bytes.data() + image.TableStart - 4, 1);  // and counted
    // Computed after the three edits, so that the stranded block is the only thing out of order.
    // Writing the digest at 28 does not alter it, as bytes 28 to 43 lie before the part it covers.
    const auto digest = test::DigestFrom44(bytes);
    std::copy(digest.begin(), digest.end(), bytes.begin() + 28);
    test::WriteWholeFile(Archive("a.vfs"), bytes);
  }
  // Too big even for all four blocks, so the run is still refused after the stranded block has
  // been freed.
  SetArchive({{"big.bin", 1, test::NoiseBytes(2600, 9)}});
  Run(Line("a.vfs", nullptr, 1));
  ASSERT_EQ(channel.Lines().size(), 1u);
  EXPECT_NE(channel.Lines()[0].find("archive full"), std::string::npos) << channel.Lines()[0];
  const test::VfsImage image = test::ReadVfs(Archive("a.vfs"));
  // Read from disk: had the opening's change not been saved, the stranded block would still count
  // as 1 here.
  EXPECT_EQ(image.InUseCount(), 0);
  EXPECT_EQ(image.UsedBlocks, image.InUseCount());
  EXPECT_EQ(image.Digest, test::DigestFrom44(image.Bytes));
}

TEST_F(VfsUpdate, AFullArchiveKeptOpenIsSavedWhenTheRunEnds) {
  MakeArchive("a.vfs", 3);
  SetArchive({{"one.txt", 1, test::TextBytes("1")}, {"big.bin", 1, test::NoiseBytes(2000, 9)}});
  Run(Line("a.vfs", "0", 1));
  EXPECT_TRUE(run.SetupFailed);
  EXPECT_TRUE(HasCurrentVfsArchive());
  // The run has already failed at this point, and the open archive must be saved all the same.
  engine::RunEndAction(run);  // as the setup thread does after the last line
  EXPECT_FALSE(HasCurrentVfsArchive());
  ExpectSaved("a.vfs", {"one.txt"});
}

}  // namespace
}  // namespace qvp::commands

namespace qvp::commands {
namespace {

TEST_F(VfsUpdate, EmptyFilesGoInAsEmptyFiles) {
  MakeArchive("a.vfs");
  {
    // Puts a file with content into the archive beforehand, so that the run has to replace it with
    // an empty one. The scope ends before the run opens the same archive.
    vfs::TVFSFile archive;
    archive.Open(Archive("a.vfs"), true);
    const Buffer old = test::TextBytes("had content");
    archive.Tree().StoreFile("d\\was.txt", old.data(), old.size());
    archive.Save(false);
  }
  SetArchive({{"empty.txt", 1, {}}, {"d\\was.txt", 1, {}}, {"d\\after.txt", 1, test::TextBytes("after")}});
  Run(Line("a.vfs", nullptr, 1));
  EXPECT_TRUE(channel.Lines().empty());
  EXPECT_FALSE(run.SetupFailed);
  ExpectSaved("a.vfs", {"empty.txt", "d\\was.txt", "d\\after.txt"});
  const test::VfsImage image = test::ReadVfs(Archive("a.vfs"));
  for (const char* name : {"empty.txt", "d\\was.txt"}) {
    EXPECT_EQ(image.Find(name)->StoredSize, 0) << name;
    // An empty file still takes up a block, so it counts towards how full the archive is.
    EXPECT_EQ(image.Find(name)->Blocks.size(), 1u) << name << ": one zero block";
  }
  EXPECT_EQ(image.Content(*image.Find("d\\after.txt")), test::TextBytes("after"));
}

TEST_F(VfsUpdate, TwoFilesStoredUnderOneNameAreRefused) {
  MakeArchive("a.vfs");
  // Names with an extension keep their folder, as d\after.txt does above, but these two have none
  // and are stored as plain readme, where they collide.
  SetArchive({{"docs\\readme", 1, test::TextBytes("1")}, {"other\\readme", 1, test::TextBytes("2")}});
  Run(Line("a.vfs", nullptr, 1));
  ASSERT_EQ(channel.Lines().size(), 1u);
  EXPECT_NE(
      channel.Lines()[0].find("\"docs\\readme\" and \"other\\readme\" would both be stored as \"readme\""),
      std::string::npos)
      << channel.Lines()[0];
  EXPECT_TRUE(run.SetupFailed);
  // The first file stays stored with its own content, and the archive is saved although the second
  // was refused. Both images are temporaries that last until the end of the statement, so what
  // Find returns is still valid when Content reads it.
  EXPECT_EQ(test::ReadVfs(Archive("a.vfs")).Content(*test::ReadVfs(Archive("a.vfs")).Find("readme")),
            test::TextBytes("1"));
}

}  // namespace
}  // namespace qvp::commands
