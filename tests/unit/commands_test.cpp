/*
 * Tests the compile side of the script commands and the group table built from compiled lines.
 * CommandsTest points the shared Compiler() at an in-memory file system and resets it before and
 * after each of its tests. Its Compile helper first stores all lines and then lets each command
 * rewrite its own, after which a test reads the returned lines, the setup information, the file
 * groups or the notices. The GroupTable tests work without the compiler: two scratch archives are
 * written and the space required is computed from their entries.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "archive/block_writer.h"
#include "archive/pak.h"
#include "commands/command.h"
#include "commands/compiler.h"
#include "commands/group_table.h"
#include "support/scratch.h"
#include "uninstall/scrambler.h"

namespace qvp::commands {
namespace {

// An in-memory build machine: files and folders by path ("\" between folders).
class FakeFileSystem : public TCompilerFileSystem {
 public:
  void AddFile(const AnsiString& path) {
    files_.insert(path);
    for (auto slash = path.find('\\'); slash != AnsiString::npos; slash = path.find('\\', slash + 1))
      folders_.insert(path.substr(0, slash + 1));
  }
  bool FileExists(const AnsiString& path) override { return files_.count(Normal(path)) > 0; }
  bool FolderExists(const AnsiString& path) override {
    const AnsiString p = Normal(path);
    // Folders are stored with a closing backslash, so one is added when the caller left it off; an
    // empty path stays empty and is never found.
    return folders_.count(p.empty() || p.back() == '\\' ? p : p + "\\") > 0;
  }
  // Gives the direct children only, sorted by name because they pass through a map. The path must
  // end in a backslash, since the child names are cut off at folder.size().
  std::vector<Entry> ListFolder(const AnsiString& path) override {
    const AnsiString folder = Normal(path);
    std::map<AnsiString, bool> children;
    for (const AnsiString& f : files_)
      if (f.rfind(folder, 0) == 0 && f.find('\\', folder.size()) == AnsiString::npos)
        children[f.substr(folder.size())] = false;
    for (const AnsiString& d : folders_)
      if (d.size() > folder.size() && d.rfind(folder, 0) == 0 && d.find('\\', folder.size()) == d.size() - 1)
        children[d.substr(folder.size(), d.size() - folder.size() - 1)] = true;
    std::vector<Entry> entries;
    for (const auto& [name, isFolder] : children) entries.push_back({name, isFolder});
    return entries;
  }

 private:
  static AnsiString Normal(AnsiString p) {
    for (char& c : p)
      if (c == '/') c = '\\';
    return p;
  }
  std::set<AnsiString> files_, folders_;
};

class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterCommands(list);
    Compiler().Reset();
    Compiler().FileSystem = &fs;
    Compiler().LanguagesFolder = "C:\\qvp\\languages\\";
    Compiler().LayoutsFolder = "C:\\qvp\\layout\\";
    Compiler().OnNotice = [this](const AnsiString& t) { notices.push_back(t); };
    Compiler().OnProgress = nullptr;
  }
  void TearDown() override {
    Compiler().Reset();
    // fs and notices die with this fixture while Compiler() lives on, so its pointer and callback
    // must be cleared here.
    Compiler().FileSystem = nullptr;
    Compiler().OnNotice = nullptr;
  }

  // Compiles lines written as {keyword-or-"label:", args...}; returns the compiled lines.
  std::vector<archive::TCompLine> Compile(const std::vector<std::vector<AnsiString>>& script) {
    // New lines go behind those of an earlier Compile unless Reset came between, and the loop at
    // the end then compiles the old ones again as well.
    auto& lines = Compiler().Lines.Lines;
    for (const auto& words : script) {
      archive::TCompLine line;
      line.LineIndex = static_cast<std::int32_t>(lines.size());
      if (words[0].back() == ':') {
        line.Args = {words[0].substr(0, words[0].size() - 1)};
      } else {
        line.Command = list.Find(words[0]) + 1;
        // An unknown keyword would come out as 0 and pass for a label, so it is reported here.
        EXPECT_GT(line.Command, 0) << words[0];
        line.Args.assign(words.begin() + 1, words.end());
      }
      line.ArgCount = static_cast<std::int32_t>(line.Args.size());
      lines.push_back(line);
    }
    // A second pass, because a jump may name a label further down, which can be resolved only when
    // all lines are stored. Labels, with Command 0, are skipped.
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i].Command > 0) list.At(lines[i].Command - 1).CompileProcess(static_cast<int>(i));
    return lines;
  }

  TCommandList list;
  FakeFileSystem fs;
  std::vector<AnsiString> notices;
};

TEST_F(CommandsTest, TableOrderIsTheCompiledFormat) {
  struct Row {
    const char* keyword;
    int min;
    std::uint8_t kind;
    bool definitionOnly;
  };
  // Compiled lines store a command as its place in this table plus one, so a row put in the middle
  // would shift the number of each later command. The kind is 0 for commands that own no file
  // group, 1 for file and 2 for the two update commands.
  const Row rows[] = {
      {"goto", 1, 0, false},
      {"name", 1, 0, true},
      {"outfile", 1, 0, true},
      {"installdir", 1, 0, true},
      {"installdirregkey", 3, 0, true},
      {"iffileexists", 3, 0, false},
      {"file", 1, 1, false},
      {"delete", 1, 0, false},
      {"writeregstr", 4, 0, false},
      {"changelog", 1, 0, true},
      {"qvpupdate", 3, 2, false},
      {"rmdir", 2, 0, false},
      {"createdirectory", 1, 0, false},
      {"createshortcut", 3, 0, false},
      {"message", 1, 0, false},
      {"messagebox", 4, 0, false},
      {"copyfile", 2, 0, false},
      {"language", 1, 0, false},
      {"failure", 0, 0, false},
      {"pages", 1, 0, true},
      {"shortname", 1, 0, true},
      {"uninstallpages", 1, 0, true},
      {"uninstalllanguage", 1, 0, false},
      {"prefix", 1, 0, true},
      {"uninstalllogload", 1, 0, false},
      {"uninstalllogsave", 1, 0, false},
      {"qvpofficial", 3, 0, false},
      {"duplicateentry", 3, 0, false},
      {"writeregstr_url", 3, 0, false},
      {"vfsupdate", 2, 2, false},
      {"rename", 2, 0, false},
      {"execute", 1, 0, false},
      {"deleteregkey", 2, 0, false},
      {"license", 1, 0, true},
      {"runafter", 1, 0, true},
      {"component", 2, 0, true},
      {"task", 2, 0, true},
      {"ifchosen", 3, 0, false},
  };
  // Has to stop the test here, as the loop runs to list.Count() and could read past the end of
  // rows.
  ASSERT_EQ(list.Count(), static_cast<int>(std::size(rows)));
  for (int i = 0; i < list.Count(); ++i) {
    SCOPED_TRACE(rows[i].keyword);
    EXPECT_EQ(list.At(i).Keyword(), rows[i].keyword);
    EXPECT_EQ(list.At(i).MinArgs(), rows[i].min);
    EXPECT_EQ(list.At(i).GroupKind(), rows[i].kind);
    EXPECT_EQ(list.At(i).DefinitionOnly(), rows[i].definitionOnly);
  }
  EXPECT_EQ(list.Find("GOTO"), 0);
  EXPECT_EQ(list.Find("Execute"), 31);
  EXPECT_EQ(list.Find("nonsense"), -1);
}

TEST_F(CommandsTest, Helpers) {
  archive::TCompLine line{1, {"a", "b"}, 2, 0};
  EXPECT_TRUE(HasArguments(line, 0));
  EXPECT_TRUE(HasArguments(line, 2));
  EXPECT_FALSE(HasArguments(line, 3));
  EXPECT_EQ(TextToIndex("12"), 12);
  EXPECT_EQ(TextToIndex("-1"), -1);
  // A dollar sign marks hexadecimal, so $10 is 16. Text that is no number gives -1, the same as a
  // written -1.
  EXPECT_EQ(TextToIndex("$10"), 16);
  EXPECT_EQ(TextToIndex("abc"), -1);
  EXPECT_EQ(TextToIndex(""), -1);
}

TEST_F(CommandsTest, JumpTargetsResolveToLabelLines) {
  const auto lines = Compile({
      {"start:"},                                      // 0
      {"goto", "END"},                                 // 1
      {"iffileexists", "$INSTDIR\\x", "0", "start"},   // 2
      {"messagebox", "Sure?", "Setup", "Start", "0"},  // 3
      {"end:"},                                        // 4
      {"goto", "7"},                                   // 5
      {"End:"},                                        // 6: the later label wins
      {"goto", "end"},                                 // 7
  });
  EXPECT_FALSE(Compiler().Error.IsSet());
  EXPECT_EQ(lines[1].Args[0], "6");
  EXPECT_EQ(lines[2].Args, (std::vector<AnsiString>{"$INSTDIR\\x", "-1", "0"}));
  EXPECT_EQ(lines[3].Args[2], "0");
  EXPECT_EQ(lines[3].Args[3], "-1");
  EXPECT_EQ(lines[5].Args[0], "7");
  EXPECT_EQ(lines[7].Args[0], "6");
}

TEST_F(CommandsTest, UnknownLabelIsTheCompilersError) {
  const auto lines = Compile({{"message", "x"}, {"goto", "nowhere"}});
  EXPECT_EQ(Compiler().Error.Message, "Label not found - nowhere");
  // Lines count from 0, so 1 is the goto. Its argument stays as written when the label is not
  // found.
  EXPECT_EQ(Compiler().Error.Line, 1);
  EXPECT_EQ(lines[1].Args[0], "nowhere");
}

TEST_F(CommandsTest, GroupOwningLinesNumberTheirGroups) {
  fs.AddFile("C:\\src\\a.txt");
  const auto lines = Compile({
      {"file", "C:\\src\\a.txt"},
      {"qvpupdate", "C:\\src\\", "secret", "Data.qvp"},
      {"file", "C:\\src\\a.txt", "sub"},
      {"vfsupdate", "C:\\src\\", "game.vfs", "1"},
      {"file"},  // too short: left as written
  });
  // One counter serves the commands that own groups: the first four lines get 1, 2, 3 and 4 as a
  // new last argument, and the line too short to compile draws no number.
  EXPECT_EQ(lines[0].Args, (std::vector<AnsiString>{"C:\\src\\a.txt", "1"}));
  EXPECT_EQ(lines[0].ArgCount, 2);
  EXPECT_EQ(lines[1].Args[3], "2");
  EXPECT_NE(lines[1].Args[1], "secret");
  // The second argument is stored scrambled and comes back with the same key, ArchiveCommandKey.
  EXPECT_EQ(uninstall::UnscrambleText(uninstall::ArchiveCommandKey(), lines[1].Args[1]), "secret");
  EXPECT_EQ(lines[2].Args, (std::vector<AnsiString>{"C:\\src\\a.txt", "sub", "3"}));
  EXPECT_EQ(lines[3].Args, (std::vector<AnsiString>{"C:\\src\\", "game.vfs", "1", "4"}));
  EXPECT_TRUE(lines[4].Args.empty());
  EXPECT_EQ(Compiler().Files.GroupCounter, 4);
  // The name is stored in lower case, which lets two spellings of one archive name meet in one
  // group.
  EXPECT_EQ(Compiler().Files.Groups[2].Name, "data.qvp");
}

TEST_F(CommandsTest, CheckOnlyCommandsLeaveTheirLines) {
  const std::vector<std::vector<AnsiString>> script = {
      {"delete", "$INSTDIR\\x"},
      {"writeregstr", "HKCU", "Software\\X", "", "v"},
      {"rmdir", "$INSTDIR\\old", "1"},
      {"createdirectory", "$INSTDIR\\d"},
      {"createshortcut", "l", "t", ""},
      {"message", "<LANG5>"},
      {"copyfile", "$CDDRIVE\\a", "b"},
      {"failure"},
      {"uninstalllogload", "$INSTDIR"},
      {"uninstalllogsave", "$INSTDIR", "Old_"},
      {"duplicateentry", "a", "b", "c"},
      {"writeregstr_url", "abc", "i", "p", "%1"},
      {"rename", "a", "b"},
      {"execute", "p.exe", "/x"},
  };
  const auto lines = Compile(script);
  for (std::size_t i = 0; i < script.size(); ++i)
    EXPECT_EQ(lines[i].Args, std::vector<AnsiString>(script[i].begin() + 1, script[i].end())) << script[i][0];
  const auto official = Compile({{"qvpofficial", "data.qvp", "pelkrin", "1"}});
  // back() picks the new line, because those of the first script are still in front of it.
  EXPECT_EQ(uninstall::UnscrambleText(uninstall::ArchiveCommandKey(), official.back().Args[1]), "pelkrin");
}

TEST_F(CommandsTest, DefinitionCommandsFillTheSetupInformation) {
  fs.AddFile("C:\\qvp\\languages\\English.wri");
  Compiler().ScriptFolder = "C:\\Build";
  Compile({
      {"shortname", "Early"},
      {"name", "Demo Product"},
      {"shortname", "Demo"},
      {"outfile", "DemoSetup.exe"},
      {"installdir", "$PROGRAMFILES\\Demo"},
      {"changelog", "notes.txt"},
      {"pages", "classic"},
      {"prefix", "Game"},
      {"language", "English"},
      {"language", "Klingon"},
      {"uninstalllanguage", "English"},
  });
  const archive::TSetupInfo& info = Compiler().SetupInfo.Info;
  EXPECT_EQ(info.SetupName, "Demo Product");
  // Demo comes from the shortname line after name. When a script has name alone, the short name is
  // taken from it, as Late shows further down.
  EXPECT_EQ(info.SetupShortName, "Demo");
  EXPECT_EQ(info.SetupExeName, "DemoSetup.exe");
  EXPECT_EQ(info.InstallDir, "$PROGRAMFILES\\Demo");
  EXPECT_EQ(info.Changelog, "notes.txt");
  EXPECT_EQ(Compiler().ChangelogSource, "C:\\Build\\notes.txt");
  EXPECT_EQ(info.PagesName, "classic");
  // The prefix gets an underscore and then stands before the uninstaller's file name: Game gives
  // Game_ and Game_Uninstall.exe. It does not turn on MakeUninstaller; uninstallpages does that in
  // the second script.
  EXPECT_EQ(info.UninstallExeName, "Game_Uninstall.exe");
  EXPECT_EQ(info.UninstallPrefix, "Game_");
  EXPECT_EQ(info.MakeUninstaller, 0);
  const auto& group0 = Compiler().Files.Groups[0].Files;
  // Group 0 takes the language files. English is there twice, once for each of the two commands,
  // under different archive names.
  ASSERT_EQ(group0.size(), 2u) << "a missing language adds nothing";
  EXPECT_EQ(group0[0].ArchiveName, "LANGUAGE-English");
  EXPECT_EQ(group0[0].SourcePath, "C:\\qvp\\languages\\English.wri");
  EXPECT_EQ(group0[1].ArchiveName, "UNINSTALL_LANGUAGE-English");

  // Clears the lines and the setup information, so that nothing of the first script, such as its
  // prefix, shows in the second.
  Compiler().Reset();
  Compile({{"changelog", "notes.txt"}, {"uninstallpages", "classic-uninstall"}, {"name", "Late"}});
  EXPECT_EQ(Compiler().SetupInfo.Info.Changelog, "notes.txt");
  EXPECT_EQ(Compiler().SetupInfo.Info.MakeUninstaller, 1);
  EXPECT_EQ(Compiler().SetupInfo.Info.SetupShortName, "Late");
  EXPECT_EQ(Compiler().SetupInfo.Info.UninstallExeName, "") << "no prefix: the log is install.log";
}

// The change log is read beside the script but stored under the script's own
// name for it: no folder of the build machine ends up in the setup.
TEST_F(CommandsTest, TheChangeLogIsStoredUnderANameRelativeToTheScript) {
  // A relative name keeps its folders, with slashes turned into backslashes and single-dot steps
  // dropped. A name that climbs with two dots or is absolute, by drive letter or leading slash, is
  // cut to the file name. The source is the script folder plus the name exactly as written, or the
  // absolute path itself.
  const struct {
    const char* written;
    const char* stored;
    const char* source;
  } cases[] = {
      {"notes.txt", "notes.txt", "C:\\Build\\notes.txt"},
      {"docs/notes.txt", "docs\\notes.txt", "C:\\Build\\docs/notes.txt"},
      {".\\docs\\.\\notes.txt", "docs\\notes.txt", "C:\\Build\\.\\docs\\.\\notes.txt"},
      {"..\\shared\\notes.txt", "notes.txt", "C:\\Build\\..\\shared\\notes.txt"},
      {"C:\\Elsewhere\\notes.txt", "notes.txt", "C:\\Elsewhere\\notes.txt"},
      {"/home/studio/notes.txt", "notes.txt", "/home/studio/notes.txt"},
  };
  for (const auto& c : cases) {
    Compiler().Reset();
    Compiler().ScriptFolder = "C:\\Build";
    Compile({{"changelog", c.written}});
    EXPECT_EQ(Compiler().SetupInfo.Info.Changelog, c.stored) << c.written;
    EXPECT_EQ(Compiler().ChangelogSource, c.source) << c.written;
  }
}

TEST_F(CommandsTest, SixRegistrySourcesKeepTheFirstFourAndTheLast) {
  std::vector<std::vector<AnsiString>> script;
  const char* roots[] = {"HKLM", "hkcu", "HKCR", "HKU", "HKCC", "nonsense"};
  for (int i = 0; i < 6; ++i)
    script.push_back({"installdirregkey", roots[i], "Key" + std::to_string(i), "Value"});
  Compile(script);
  const auto& keys = Compiler().SetupInfo.Info.InstallDirRegKey;
  // HKEY numbers the roots in the order of the array above, in any letter case: HKLM 0, hkcu 1,
  // HKCR 2, HKU 3. That is why i serves for both checks.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(keys[i].HKEY, i);
    EXPECT_EQ(keys[i].Path, "Key" + std::to_string(i));
  }
  // There are five places. The sixth line ends up in the last one, so Key4 with its HKCC is gone.
  EXPECT_EQ(keys[4].Path, "Key5");
  EXPECT_EQ(keys[4].HKEY, 0) << "an unknown root name means HKLM";
}

TEST_F(CommandsTest, SourceFilesGatherIntoGroups) {
  for (const char* f :
       {"C:\\src\\game\\readme.txt", "C:\\src\\game\\data\\maps\\a.map", "C:\\src\\game\\data\\b.bin",
        "C:\\qvp\\layout\\classic\\icon.ico", "C:\\qvp\\layout\\classic\\page1.txt", "C:\\Build\\data\\x.bin",
        "C:\\patch1\\data\\x.bin", "C:\\patch2\\data\\x.bin", "C:\\patch2\\data\\y.bin"})
    fs.AddFile(f);
  Compiler().SetupInfo.Info.PagesName = "classic";
  TCompilerFileList& files = Compiler().Files;

  files.AddSourcePath("C:\\src\\game\\", 1, "");
  std::vector<AnsiString> names;
  for (const TFile& f : files.Groups[1].Files) names.push_back(f.ArchiveName);
  // The files of a folder come before its subfolders: ListFolder gives data ahead of readme.txt,
  // yet readme.txt is first here.
  EXPECT_EQ(names, (std::vector<AnsiString>{"readme.txt", "data\\b.bin", "data\\maps\\a.map"}));

  files.AddSourcePath("C:\\src\\game\\readme.txt", 2, "");
  ASSERT_EQ(files.Groups[2].Files.size(), 1u);
  EXPECT_EQ(files.Groups[2].Files[0].ArchiveName, "readme.txt");

  files.AddSourcePath("C:\\src\\game", 3, "");  // a folder without its backslash
  files.AddSourcePath("C:\\missing\\", 4, "");
  EXPECT_TRUE(files.Groups[3].Files.empty());
  EXPECT_TRUE(files.Groups[4].Files.empty());

  files.AddSourcePath("C:\\qvp\\layout\\classic\\", 5, "");
  ASSERT_EQ(files.Groups[5].Files.size(), 1u) << "the layout set's icon stays out";
  EXPECT_EQ(files.Groups[5].Files[0].ArchiveName, "page1.txt");

  // Two patches of one archive (names differ in case): the second replaces the first's file.
  files.AddSourcePath("C:\\patch1\\", 6, "Data.qvp");
  // The third argument ties both patches to one archive, so group 7 feeds into group 6. x.bin is
  // swapped in its place, y.bin is added behind it with Group 6, and group 7 stays empty.
  files.AddSourcePath("C:\\patch2\\", 7, "data.QVP");
  ASSERT_EQ(files.Groups[6].Files.size(), 2u);
  EXPECT_EQ(files.Groups[6].Files[0].SourcePath, "C:\\patch2\\data\\x.bin");
  EXPECT_EQ(files.Groups[6].Files[1].ArchiveName, "data\\y.bin");
  EXPECT_EQ(files.Groups[6].Files[1].Group, 6);
  EXPECT_TRUE(files.Groups[7].Files.empty());
  EXPECT_EQ(notices, (std::vector<AnsiString>{"Replacing Previous Instance of data\\x.bin"}));
  // Three files in group 1, one in group 2, one in group 5 and two in group 6; a replaced file is
  // not counted again.
  EXPECT_EQ(files.TotalFiles, 7);

  Compiler().ScriptFolder = "C:\\Build";
  files.AddSourcePath("data\\", 8, "");
  ASSERT_EQ(files.Groups[8].Files.size(), 1u);
  EXPECT_EQ(files.Groups[8].Files[0].SourcePath, "C:\\Build\\data\\x.bin");
}

TEST(GroupTable, FlagsAndSpaceRequired) {
  TCommandList list;
  RegisterCommands(list);
  archive::TCompLines lines;
  // The numbers are table places plus one: 0 is a label, 7 is file and 11 is qvpupdate, while -3
  // and 99 lie outside the table and must be passed over. The group is the last argument of its
  // line.
  lines.Lines = {{0, {"start"}, 1, 0}, {7, {"a", "1"}, 2, 1}, {11, {"b", "x", "c", "2"}, 4, 2},
                 {-3, {}, 0, 3},       {7, {"d", "3"}, 2, 4}, {99, {}, 0, 5}};
  const std::vector<bool> packed = BuildGroupTable(lines, list);
  // Indexed by group: group 2 belongs to an update command and is true, and group 0 has no line
  // and stays false.
  EXPECT_EQ(packed, (std::vector<bool>{false, false, true, false}));

  test::ScratchFile file("space");
  {
    archive::EntryArchiveWriter pak(file.Path(), true);
    const Buffer text(10000, 't');                   // compresses well
    const Buffer noise = test::NoiseBytes(3000, 9);  // stored raw
    struct Item {
      std::uint16_t group;
      const Buffer* data;
    };
    for (const Item item :
         {Item{0, &text}, Item{1, &text}, Item{2, &text}, Item{2, &noise}, Item{3, &noise}, Item{4, &text}}) {
      const int index = pak.AddEntry("e", "", item.group);
      pak.WriteEntry(index, item.data->data(), item.data->size());
    }
    const int empty = pak.AddEntry("empty", "", 2);
    pak.WriteEntry(empty, nullptr, 0);
    ASSERT_TRUE(pak.WriteDirectory());
  }
  archive::TPak pak(file.Path());
  // Entry 2 is the text of group 2, the third one added. Its packed size depends on the
  // compressor, so it is read from the archive and not written as a number.
  const std::uint32_t compressedText = pak.Entry(2)->CompSize;
  ASSERT_GT(compressedText, 0u);
  // Group 1 at full size, group 2 at stored size (raw noise at its size, the empty entry 0),
  // group 3 at full size; group 0 and the unowned group 4 not at all.
  EXPECT_EQ(ComputeSpaceRequired(pak, packed), 10000u + compressedText + 3000u + 3000u);
}

TEST(GroupTable, SpaceRequiredDoesNotWrapPast4GiB) {
  test::ScratchFile file("space64");
  {
    archive::EntryArchiveWriter pak(file.Path(), true);
    // Two raw entries that claim 3 GiB each: only the table's figures count here.
    archive::PackedEntry claimed;
    claimed.Stored = Buffer(1, 'x');
    // 3 GiB still fits in 32 bits, but two of them make 6 GiB: a 32-bit sum would wrap to 2 GiB.
    claimed.OrigSize = 3u << 30;
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(pak.WritePackedEntry(pak.AddEntry("big", "", 1), claimed));
    ASSERT_TRUE(pak.WriteDirectory());
  }
  archive::TPak pak(file.Path());
  // The false for group 1 makes its entries count at OrigSize, not at the single byte each one
  // stores.
  EXPECT_EQ(ComputeSpaceRequired(pak, {false, false}), 6ull << 30);
}

}  // namespace
}  // namespace qvp::commands
