// The install side of the commands, driven line by line as the setup thread does.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "archive/pak.h"
#include "commands/command.h"
#include "engine/cd_drive.h"
#include "engine/installed_files.h"
#include "engine/setup_thread.h"
#include "platform/file.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "support/engine_fixture.h"

namespace qvp::commands {
namespace {

// Runs single compiled commands against a prepared setup run. The base fixture supplies the run,
// its install folder and the recorders channel and view; this class adds the command list and a
// registry key of its own for each test. Run and RunOne call SFXProcess on the test's own thread,
// so the effects can be checked as soon as they return.
class CommandRun : public test::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    RegisterCommands(list);
    key = "Software\\QvpTest\\" + test::UniqueName("cmd");
  }
  void TearDown() override {
    platform::DeleteRegistryKey(platform::RegRoot::CurrentUser, key);
    EngineFixture::TearDown();
  }

  // Sets the compiled script and runs line i.
  void Run(const std::vector<archive::TCompLine>& lines, int i) {
    run.CompiledLines.Lines = lines;
    // A reference into the run's own script, not a copy: commands write expanded arguments back
    // there and tests read them from run.CompiledLines.
    archive::TCompLine& line = run.CompiledLines.Lines[static_cast<std::size_t>(i)];
    // Command counts from 1 and the list from 0. The command is given the LineIndex stored in the
    // line rather than i, so a longer script must have these filled in.
    list.At(line.Command - 1).SFXProcess(run, line.LineIndex);
  }
  // A one-line script: keyword and its compiled arguments.
  void RunOne(const char* keyword, std::vector<AnsiString> args) {
    archive::TCompLine line;
    // Find gives -1 for a keyword it does not know, which would make this 0 and Run ask for entry
    // -1; the keyword must exist.
    line.Command = list.Find(keyword) + 1;
    line.Args = std::move(args);
    // Taken from line.Args, as args has been moved from by now.
    line.ArgCount = static_cast<std::int32_t>(line.Args.size());
    Run({line}, 0);
  }
  // A missing key yields a marker text, so it is not mistaken for a value that is there but empty.
  // An empty name reads the key's default value.
  AnsiString ReadValue(const AnsiString& k, const AnsiString& name,
                       platform::RegRoot rootKey = platform::RegRoot::CurrentUser) {
    const auto opened = platform::RegistryKey::Open(rootKey, k, platform::KeyAccess::Read);
    return opened ? opened->ReadString(name) : AnsiString("<no key>");
  }

  TCommandList list;
  AnsiString key;
};

// A damaged entry found while a file line extracts is the setup file's
// fault: told as such, the run ends as an archive failure (not an unexpected
// error), and nothing after it is written.
TEST_F(CommandRun, ADamagedEntryEndsTheRunAsABrokenSetupFile) {
  SetArchive({{"a.txt", 1, Buffer(5000, 'a')}, {"b.txt", 1, test::TextBytes("after")}});
  // Copied out, because the archive it comes from is closed next.
  const archive::TPakFile entry = *run.SetupArchive->Entry(0);
  run.SetupArchive.reset();
  Buffer bytes = test::ReadWholeFile(root + "\\setup.dat");
  // Changes one bit in the stored data of a.txt. b.txt stays intact, so its absence below shows
  // that the line stopped at the damage instead of skipping over it.
  bytes[static_cast<std::size_t>(entry.Offset) + 3] ^= 1;
  test::WriteWholeFile(root + "\\setup.dat", bytes);
  run.SetupArchive = std::make_unique<archive::TPak>(root + "\\setup.dat");
  EXPECT_NO_THROW(RunOne("file", {"src\\", "1"}));
  ASSERT_FALSE(channel.Lines().empty());
  EXPECT_NE(channel.Lines().back().find("The setup file is damaged: cannot extract a.txt"), std::string::npos)
      << channel.Lines().back();
  EXPECT_NE(channel.Lines().back().find("Download the setup"), std::string::npos);
  EXPECT_TRUE(run.ArchiveFailed);
  EXPECT_TRUE(run.SetupFailed);
  EXPECT_FALSE(platform::FileExists(InstallDir() + "\\a.txt"));
  EXPECT_FALSE(platform::FileExists(InstallDir() + "\\b.txt"));
}

TEST_F(CommandRun, FileForms) {
  // Each entry has a group to itself, so the group number that ends a file line picks exactly one
  // file.
  SetArchive({{"a.txt", 1, test::TextBytes("one")},
              {"b.txt", 2, test::TextBytes("two")},
              {"c.txt", 3, test::TextBytes("three")},
              {"d.txt", 4, test::TextBytes("four")},
              {"e.txt", 5, test::TextBytes("five")}});
  RunOne("file", {"src\\", "1"});
  EXPECT_TRUE(platform::FileExists(InstallDir() + "\\a.txt"));
  RunOne("file", {"src\\", "data", "2"});
  RunOne("file", {"src\\", "data\\", "3"});
  EXPECT_TRUE(platform::FileExists(InstallDir() + "\\data\\b.txt"));
  EXPECT_TRUE(platform::FileExists(InstallDir() + "\\data\\c.txt"));

  {
    auto made = platform::RegistryKey::Open(platform::RegRoot::CurrentUser, key, platform::KeyAccess::Create);
    ASSERT_TRUE(made);
    made->WriteString("Edition", "Gold");
  }
  struct Case {
    const char* key;
    const char* value;
    const char* expected;
    const char* flag;
    bool installs;
  };
  const AnsiString k = key;
  // The file is installed when the outcome of "value equals expected" agrees with the flag. Gold
  // against Gold with 1 installs and with 0 does not; Gold against Silver with False installs,
  // being unequal. A missing value differs from x, so F installs, and it equals the empty text, so
  // the last row installs with 1.
  const Case cases[] = {
      {"", "Edition", "Gold", "1", true},       {"", "Edition", "gold", "1", false},  // case counts
      {"", "Edition", "Silver", "False", true}, {"", "Missing", "x", "F", true},
      {"", "Edition", "Gold", "0", false},      {"\\Created", "Missing", "", "1", true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    // A new folder for each case, so a d.txt from an earlier one cannot pass for this one's.
    const AnsiString folder = "cond" + std::to_string(n++);
    RunOne("file", {"src\\", folder, "HKCU", k + c.key, c.value, c.expected, c.flag, "4"});
    EXPECT_EQ(platform::FileExists(InstallDir() + "\\" + folder + "\\d.txt"), c.installs);
  }
  EXPECT_TRUE(platform::RegistryKeyExists(platform::RegRoot::CurrentUser, k + "\\Created"))
      << "the key is created, empty";

  // Five arguments fit none of the forms used above, which have two, three or eight. The single
  // line expected also shows that the earlier commands reported nothing.
  RunOne("file", {"src\\", "x", "HKCU", "k", "5"});
  EXPECT_EQ(channel.Lines(),
            std::vector<AnsiString>{"Error|TFileCommand.SFXProcess - Param Count Invalid!!!"});
  EXPECT_FALSE(platform::FolderExists(InstallDir() + "\\x"));
}

TEST_F(CommandRun, CopyDeleteRename) {
  test::MakeFolders(root + "\\src");
  test::WriteWholeFile(root + "\\src\\f.txt", test::TextBytes("f"));
  RunOne("copyfile", {root + "\\src\\f.txt", "$INSTDIR\\new\\dir\\f.txt"});
  EXPECT_EQ(test::ReadWholeFile(InstallDir() + "\\new\\dir\\f.txt"), test::TextBytes("f"));
  EXPECT_EQ(view.Statuses().back(), u"Copying f.txt");
  // The list keeps the target as the script wrote it, with $INSTDIR unexpanded, while the install
  // folder is noted with its real path.
  EXPECT_EQ(run.UninstallList.Files, std::vector<AnsiString>{"$INSTDIR\\new\\dir\\f.txt"});
  EXPECT_EQ(run.UninstallList.Folders.front(), InstallDir() + "\\");

  test::WriteWholeFile(InstallDir() + "\\other.txt", test::TextBytes("o"));
  RunOne("rename", {"$INSTDIR\\new\\dir\\f.txt", "$INSTDIR\\other.txt"});
  EXPECT_TRUE(platform::FileExists(InstallDir() + "\\new\\dir\\f.txt")) << "no rename onto an existing file";
  RunOne("rename", {"$INSTDIR\\new\\dir\\f.txt", "$INSTDIR\\g.txt"});
  EXPECT_TRUE(platform::FileExists(InstallDir() + "\\g.txt"));
  EXPECT_TRUE(run.UninstallList.HasFile("$INSTDIR\\g.txt"))
      << "an installed file is removed under its new name";
  // Lines[0] is the rename line until the next RunOne replaces the script, so this has to be read
  // here.
  EXPECT_EQ(run.CompiledLines.Lines[0].Args[1], InstallDir() + "\\g.txt") << "written back expanded";
  RunOne("delete", {"$INSTDIR\\g.txt"});
  EXPECT_FALSE(platform::FileExists(InstallDir() + "\\g.txt"));
  RunOne("delete", {"$INSTDIR\\never.txt"});
  EXPECT_TRUE(channel.Lines().empty() && !run.SetupFailed) << "a file that is not there is no error";
}

TEST_F(CommandRun, JumpsAndMessageBoxTargets) {
  test::MakeFolders(InstallDir() + "\\folder");
  test::WriteWholeFile(InstallDir() + "\\there.txt", test::TextBytes("x"));
  auto line = [&](const char* keyword, std::vector<AnsiString> args) {
    // args is copied, not moved, because args.size() is read later in the same list.
    return archive::TCompLine{list.Find(keyword) + 1, args, static_cast<std::int32_t>(args.size()), 0};
  };
  struct Case {
    archive::TCompLine line;
    bool ok;
    int currentLine;
  };
  // goto and iffileexists store the target itself, messagebox stores one less: 5 becomes 4, 8
  // becomes 7 and 0 becomes -1. A target of -1 stays -1, and a goto to text that is no number
  // gives -1 too. A folder does not count as an existing file, which sends the fourth row to 9.
  const Case cases[] = {
      {line("goto", {"7"}), true, 7},
      {line("goto", {"nowhere"}), true, -1},
      {line("iffileexists", {"$INSTDIR\\there.txt", "4", "9"}), true, 4},
      {line("iffileexists", {"$INSTDIR\\folder", "4", "9"}), true, 9},
      {line("iffileexists", {"$INSTDIR\\missing", "-1", "-1"}), true, -1},
      {line("messagebox", {"Go on?", "Setup", "5", "8"}), true, 4},
      {line("messagebox", {"Go on?", "Setup", "5", "8"}), false, 7},
      {line("messagebox", {"Go on?", "Setup", "0", "-1"}), true, -1},
      {line("messagebox", {"Go on?", "Setup", "5", "-1"}), false, -1},
  };
  for (const Case& c : cases) {
    run.CurrentLine = -1;
    channel.OkAnswer = c.ok;
    Run({c.line}, 0);
    EXPECT_EQ(run.CurrentLine, c.currentLine) << c.line.Args[0];
  }
  EXPECT_EQ(channel.Messages().back(), (test::RecordingChannel::Message{"okcancel", "Setup", "Go on?"}));
}

TEST_F(CommandRun, MessageAndFailure) {
  RunOne("message", {"Now: <LANG40>"});
  EXPECT_EQ(view.Statuses().back(), u"Now: Token text");
  // The language token above is replaced, whereas this command passes the title token through as
  // written.
  RunOne("message", {"plain <%SETUPTITLE%>"});
  EXPECT_EQ(view.Statuses().back(), u"plain <%SETUPTITLE%>");
  EXPECT_FALSE(run.SetupFailed);
  RunOne("failure", {});
  EXPECT_TRUE(run.SetupFailed);
  EXPECT_EQ(view.Finishes(), std::vector<WideString>{u"Setup failed."});
}

TEST_F(CommandRun, ExecuteWaitsForTheProcess) {
  using Clock = std::chrono::steady_clock;
  auto start = Clock::now();
  // 259 is STILL_ACTIVE in Win32, the code GetExitCodeProcess also gives for a running process. A
  // wait that went by the exit code alone would take the ended program for a running one.
  RunOne("execute", {QVP_TEST_SLEEPER, "1500"});  // ends with exit code 259
  const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  EXPECT_GE(held, 1400);
  EXPECT_LT(held, 20000);
  start = Clock::now();
  // A program that cannot be started must not leave the command waiting; its path is still written
  // back expanded.
  RunOne("execute", {"$INSTDIR\\missing.exe"});
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 5000);
  EXPECT_EQ(run.CompiledLines.Lines[0].Args[0], InstallDir() + "\\missing.exe");
}

TEST_F(CommandRun, EndingTheApplicationEndsAWaitForAProgram) {
  archive::TCompLine line;
  // Built by hand because RunOne would execute on this thread, and the wait has to take place in
  // the worker.
  line.Command = list.Find("execute") + 1;
  line.Args = {QVP_TEST_SLEEPER, "8000"};
  line.ArgCount = 2;
  run.CompiledLines.Lines = {line};
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  {
    engine::TSetupThread worker(
        run, [this](engine::TSetupRun& running, std::int32_t command, std::int32_t lineIndex) {
          list.At(command - 1).SFXProcess(running, lineIndex);
        });
    worker.RequestRun();
    // Without this pause the block could end before the program had started, and no wait would be
    // tested.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the program runs, the worker waits
  }                                                               // the application ends here
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 5000)
      << "the wait ends with the application, not with the program";
}

TEST_F(CommandRun, RegistryValuesAndUrlProtocols) {
  RunOne("writeregstr", {"HKCU", key, "Path", "$INSTDIR"});
  RunOne("writeregstr", {"hkcu", key, "", "default"});
  RunOne("writeregstr", {"HKCU", key, "Path", "$INSTDIR"});
  EXPECT_EQ(ReadValue(key, "Path"), InstallDir());
  EXPECT_EQ(ReadValue(key, ""), "default");
  // Records hold root, key, name and text in quotes, as the script wrote them: hkcu keeps its
  // letters and $INSTDIR stays unexpanded, though the registry received the real folder. The first
  // line ran twice and is recorded once.
  EXPECT_EQ(run.UninstallList.RegistryEntries,
            (std::vector<AnsiString>{"\"HKCU\" \"" + key + "\" \"Path\" \"$INSTDIR\"",
                                     "\"hkcu\" \"" + key + "\" \"\" \"default\""}));

  run.UninstallList.Clear();
  // This key lies directly under HKCR and not under key, so TearDown does not reach it and the
  // test deletes it at its end.
  const AnsiString protocol = test::UniqueName("qvpproto");
  RunOne("writeregstr_url", {protocol, "$INSTDIR\\icon.ico", "$INSTDIR\\game.exe", "%1"});
  using platform::RegRoot;
  EXPECT_EQ(ReadValue(protocol, "", RegRoot::ClassesRoot), "URL:" + protocol + " Protocol");
  EXPECT_EQ(ReadValue(protocol, "URL Protocol", RegRoot::ClassesRoot), "");
  EXPECT_EQ(ReadValue(protocol + "\\DefaultIcon", "", RegRoot::ClassesRoot), InstallDir() + "\\icon.ico");
  EXPECT_EQ(ReadValue(protocol + "\\shell\\open\\command", "", RegRoot::ClassesRoot),
            "\"" + InstallDir() + "\\game.exe\" \"%1\"");
  // The records run from the protocol key down, and the text field is left empty even where a
  // value was written.
  EXPECT_EQ(run.UninstallList.RegistryEntries,
            (std::vector<AnsiString>{"\"HKCR\" \"" + protocol + "\" \"\" \"\"",
                                     "\"HKCR\" \"" + protocol + "\" \"URL Protocol\" \"\"",
                                     "\"HKCR\" \"" + protocol + "\\DefaultIcon\\\" \"\" \"\"",
                                     "\"HKCR\" \"" + protocol + "\\shell\\open\\command\\\" \"\" \"\""}));
  // Without a fourth argument the command is the quoted program alone, and it replaces the one
  // written before.
  RunOne("writeregstr_url", {protocol, "i", "C:\\P\\p.exe"});
  EXPECT_EQ(ReadValue(protocol + "\\shell\\open\\command", "", RegRoot::ClassesRoot), "\"C:\\P\\p.exe\"");
  platform::DeleteRegistryKey(RegRoot::ClassesRoot, protocol);
}

TEST_F(CommandRun, FoldersAndShortcuts) {
  test::MakeFolders(root + "\\A");
  RunOne("createdirectory", {root + "\\A\\B\\C"});
  // A was there already and is not recorded. B is noted with a closing backslash, C without one
  // and twice.
  EXPECT_EQ(run.UninstallList.Folders,
            (std::vector<AnsiString>{root + "\\A\\B\\", root + "\\A\\B\\C", root + "\\A\\B\\C"}));
  RunOne("createdirectory", {root + "\\A"});
  EXPECT_EQ(run.UninstallList.Folders.back(), root + "\\A") << "an existing folder is recorded too";

  test::WriteWholeFile(root + "\\A\\B\\C\\f.txt", test::TextBytes("x"));
  RunOne("rmdir", {root + "\\A", "1"});
  EXPECT_FALSE(platform::FolderExists(root + "\\A"));
  RunOne("rmdir", {root + "\\A", "1"});
  EXPECT_TRUE(channel.Lines().empty() && !run.SetupFailed) << "a folder that is not there is no error";

  // Shell links are COM objects; the apartment has to stand until the last LoadShellLink of this
  // test.
  platform::ComApartment com;
  RunOne("createshortcut", {"$DESKTOP\\Demo.lnk", "$INSTDIR\\demo.exe", "-fast"});
  RunOne("createshortcut",
         {"$SMPROGRAMS\\Demo\\Manual.lnk", "$INSTDIR\\demo.exe", "", "$INSTDIR\\manual.ico"});
  // An icon file equal to the target is not stored as an icon, hence HasIcon is false for
  // Same.lnk.
  RunOne("createshortcut", {"$DESKTOP\\Same.lnk", "$INSTDIR\\demo.exe", "", "$INSTDIR\\demo.exe"});
  const auto plain = platform::LoadShellLink(run.Values.DesktopFolder + "Demo.lnk");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->Target, InstallDir() + "\\demo.exe");
  EXPECT_EQ(plain->Arguments, "-fast");
  EXPECT_EQ(plain->WorkingFolder, InstallDir());
  EXPECT_FALSE(plain->HasIcon);
  const auto withIcon = platform::LoadShellLink(run.Values.ProgramsFolder + "Demo\\Manual.lnk");
  ASSERT_TRUE(withIcon);
  EXPECT_TRUE(withIcon->HasIcon);
  EXPECT_EQ(withIcon->IconFile, InstallDir() + "\\manual.ico");
  const auto same = platform::LoadShellLink(run.Values.DesktopFolder + "Same.lnk");
  ASSERT_TRUE(same);
  EXPECT_FALSE(same->HasIcon);
  // The script's $DESKTOP\Demo.lnk is noted as $DESKTOPDemo.lnk, because the value of the variable
  // brings its own closing backslash; the lookups above join DesktopFolder and the name directly
  // for the same reason.
  EXPECT_EQ(run.UninstallList.Files,
            (std::vector<AnsiString>{"$DESKTOPDemo.lnk", "$SMPROGRAMSDemo\\Manual.lnk", "$DESKTOPSame.lnk"}));

  // A link that cannot be written (a file stands where its folder goes) is
  // not recorded: the uninstaller would remove whatever came there later.
  test::WriteWholeFile(run.Values.DesktopFolder + "Blocked", test::TextBytes("a file"));
  RunOne("createshortcut", {"$DESKTOP\\Blocked\\Demo.lnk", "$INSTDIR\\demo.exe", ""});
  EXPECT_FALSE(platform::FileExists(run.Values.DesktopFolder + "Blocked\\Demo.lnk"));
  EXPECT_FALSE(run.UninstallList.HasFile("$DESKTOPBlocked\\Demo.lnk"));
  EXPECT_EQ(run.UninstallList.Files.size(), 3u);
}

TEST_F(CommandRun, InstallLogCommands) {
  // Makes the record alone, without a file on disk. The full path is turned into $INSTDIR\a.txt,
  // as the last check shows.
  engine::LogInstalledFile(run, InstallDir() + "\\a.txt");
  test::MakeFolders(InstallDir());
  RunOne("uninstalllogsave", {"$INSTDIR"});
  // The second argument goes in front of install.log and gives Old_install.log, so the two logs
  // can lie side by side.
  RunOne("uninstalllogsave", {"$INSTDIR", "Old_"});
  EXPECT_TRUE(platform::FileExists(InstallDir() + "\\install.log"));
  EXPECT_TRUE(platform::FileExists(InstallDir() + "\\Old_install.log"));
  run.UninstallList.Clear();
  // The plain install.log exists at this point; a missing prefixed log must not fall back to it.
  RunOne("uninstalllogload", {"$INSTDIR", "Missing_"});
  EXPECT_TRUE(run.UninstallList.Files.empty());
  RunOne("uninstalllogload", {"$INSTDIR", "Old_"});
  EXPECT_EQ(run.UninstallList.Files, std::vector<AnsiString>{"$INSTDIR\\a.txt"});
}

}  // namespace
}  // namespace qvp::commands

namespace qvp::commands {
namespace {

// The CD-ROM drives R: and S: exist for the tests: under Wine ./run makes
// them, on the host the environment names them.
class CDDrives : public CommandRun {
 protected:
  void SetUp() override {
    CommandRun::SetUp();
#ifndef _WIN32
    ::setenv("QVP_HOST_CDROM", "RS", 1);
    test::MakeFolders("R:\\");
    test::MakeFolders("S:\\");
#endif
    name = "qvp-scan\\" + test::UniqueName("cd") + ".dat";
  }
  void TearDown() override {
    platform::RemoveFile("S:\\" + name);
#ifndef _WIN32
    ::unsetenv("QVP_HOST_CDROM");
#endif
    CommandRun::TearDown();
  }
  AnsiString name;
};

TEST_F(CDDrives, ScanFindsTheDriveThatHoldsTheFile) {
  const std::vector<AnsiString> drives = engine::CDRomRoots();
  ASSERT_GE(drives.size(), 2u) << "R: and S: should be CD-ROM drives";
  // This search takes the first drive whether it holds the file or not; ScanCDDrives is what looks
  // for the file.
  EXPECT_EQ(engine::FindCDDrive(), drives.front());
  const AnsiString path = "$CDDRIVE\\" + name;
  EXPECT_EQ(engine::ScanCDDrives(path), path) << "no drive holds it: unchanged";
  // The variable is matched in any letter case. No drive has the file yet, so the second target is
  // taken.
  RunOne("iffileexists", {"$cddrive\\" + name, "3", "6"});
  EXPECT_EQ(run.CurrentLine, 6);

  test::MakeFolders("S:\\qvp-scan");
  // Placed on S: while R: stays without it, so the scan cannot succeed by looking at R: alone.
  test::WriteWholeFile("S:\\" + name, test::TextBytes("on the second disc"));
  // The root keeps its backslash; the expansion that follows reduces the doubled one.
  EXPECT_EQ(engine::ExpandPathVars(run, engine::ScanCDDrives(path)), "S:\\" + name);
  EXPECT_EQ(engine::ExpandPathVars(run, engine::ScanCDDrives("$cdDrive\\" + name)), "S:\\" + name);
  run.CurrentLine = -1;
  RunOne("iffileexists", {"$CDDRIVE\\" + name, "3", "6"});
  EXPECT_EQ(run.CurrentLine, 3);
  RunOne("copyfile", {"$CDDRIVE\\" + name, "$INSTDIR\\disc.dat"});
  EXPECT_EQ(test::ReadWholeFile(InstallDir() + "\\disc.dat"), test::TextBytes("on the second disc"));
}

}  // namespace
}  // namespace qvp::commands
