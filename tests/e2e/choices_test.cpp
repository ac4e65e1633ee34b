// Components and tasks from end to end, unattended: /COMPONENTS= and /TASKS=
// choose which files, shortcuts and registry values an installation writes,
// the next setup of the product starts from the choices recorded, an unknown
// name writes nothing, and the uninstaller removes everything installed.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/file.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/system.h"
#include "support/child_process.h"
#include "support/scratch.h"

namespace qvp {
namespace {

using platform::RegRoot;

class Choices : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(test::BuilderPath().empty());
    id = test::UniqueName("choices");
    work = platform::TempFolder() + id;
    target = work + "\\Target";
    for (const char* folder : {"\\src\\game", "\\src\\music", "\\src\\editor", "\\layout\\un"})
      test::MakeFolders(work + folder);
    for (const char* file : {"\\src\\game\\game.exe", "\\src\\music\\theme.ogg", "\\src\\editor\\editor.exe"})
      test::WriteWholeFile(work + file, test::NoiseBytes(3000, static_cast<std::uint32_t>(file[5])));
    test::WriteWholeFile(work + "\\layout\\un\\Pages.txt", test::TextBytes("[pages]\r\nbye.txt\r\n"));
    test::WriteWholeFile(work + "\\layout\\un\\bye.txt", test::TextBytes("bye"));
    shortName = "QvpChoices " + id;
    settings = "Software\\QvpChoices\\" + id;
    link = platform::SpecialFolderPath(platform::SpecialFolder::Desktop) + "\\" + id + ".lnk";
    const std::string script = "name \"Choices\"\nshortname \"" + shortName +
                               "\"\noutfile setup.exe\ninstalldir \"" + target +
                               "\"\nprefix Ch\nlanguage English\nuninstallpages un\n"
                               "component game \"The game\" fixed\n"
                               "component music \"Soundtrack\"\n"
                               "component editor \"Level editor\" off \"Make levels of your own\"\n"
                               "task desktop \"A desktop shortcut\"\n"
                               "task register \"Remember the folder\" off\n"
                               "file ..\\src\\game\\\n"
                               "chosen music\nfile ..\\src\\music\\ music\nendchosen\n"
                               "chosen editor\nfile ..\\src\\editor\\ editor\n"
                               "writeregstr HKCU \"" +
                               settings +
                               "\" Editor \"$INSTDIR\\editor\"\nendchosen\n"
                               "chosen desktop\ncreateshortcut \"$DESKTOP\\" +
                               id +
                               ".lnk\" \"$INSTDIR\\game.exe\" \"\"\nendchosen\n"
                               "ifchosen register 0 done\nwriteregstr HKCU \"" +
                               settings + "\" Folder \"$INSTDIR\"\ndone:\n";
    test::WriteWholeFile(work + "\\src\\setup.qvs", test::TextBytes(script.c_str()));
    const test::ChildResult built = test::RunChild(
        {test::BuilderPath(), test::NativePath(work + "\\src\\setup.qvs"), "--stub",
         test::NativePath(test::StubPath()), "--languages", AnsiString(QVP_TEST_SOURCE_DIR) + "/languages",
         "--layouts", test::NativePath(work + "\\layout"), "--finaliser",
         test::NativePath(test::FinaliserPath()), "-o", test::NativePath(work + "\\setup.exe")});
    ASSERT_EQ(built.ExitCode, 0) << built.Stderr;
  }

  void TearDown() override {
    platform::DeleteRegistryKey(RegRoot::CurrentUser, settings);
    platform::DeleteRegistryKey(RegRoot::LocalMachine, UninstallKey());
    platform::RemoveFile(link);
    test::RemoveTree(work);
  }

  AnsiString UninstallKey() const {
    return "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + shortName;
  }
  static AnsiString Value(RegRoot root, const AnsiString& key, const AnsiString& name) {
    const auto opened = platform::RegistryKey::Open(root, key, platform::KeyAccess::Read);
    if (!opened) return "<no key>";
    return opened->ValueExists(name) ? opened->ReadString(name) : AnsiString("<no value>");
  }
  test::ChildResult Setup(const std::vector<AnsiString>& switches) const {
    std::vector<AnsiString> args{work + "\\setup.exe", "/S"};
    args.insert(args.end(), switches.begin(), switches.end());
    return test::RunChild(args);
  }
  // What is on the machine: the files of each component, the shortcut and both values.
  std::string Installed() const {
    std::string found;
    const std::pair<const char*, bool> items[] = {
        {"game", platform::FileExists(target + "\\game.exe")},
        {"music", platform::FileExists(target + "\\music\\theme.ogg")},
        {"editor", platform::FileExists(target + "\\editor\\editor.exe")},
        {"link", platform::FileExists(link)},
        {"Editor=", Value(RegRoot::CurrentUser, settings, "Editor") == target + "\\editor"},
        {"Folder=", Value(RegRoot::CurrentUser, settings, "Folder") == target},
    };
    for (const auto& [name, there] : items)
      if (there) found += (found.empty() ? "" : " ") + std::string(name);
    return found;
  }

  AnsiString id, work, target, shortName, settings, link;
};

TEST_F(Choices, TheCommandLineAndTheEarlierInstallationChooseWhatIsWritten) {
  // The defaults: the fixed game, the music, the shortcut.
  ASSERT_EQ(Setup({}).ExitCode, 0);
  EXPECT_EQ(Installed(), "game music link");
  EXPECT_EQ(Value(RegRoot::LocalMachine, UninstallKey(), "Components"), "game,music");
  EXPECT_EQ(Value(RegRoot::LocalMachine, UninstallKey(), "Tasks"), "desktop");
  EXPECT_EQ(Value(RegRoot::LocalMachine, UninstallKey(), "ChoicesOffered"),
            "game,music,editor,desktop,register");

  // Named in any letter case; the fixed game stays though left out.
  const test::ChildResult chosen = Setup({"/COMPONENTS=Editor", "/TASKS=register"});
  ASSERT_EQ(chosen.ExitCode, 0) << chosen.Stderr;
  EXPECT_EQ(Value(RegRoot::LocalMachine, UninstallKey(), "Components"), "game,editor");
  EXPECT_EQ(Value(RegRoot::LocalMachine, UninstallKey(), "Tasks"), "register");
  // Over the first installation, what a cleared choice had written goes with
  // the files the new run no longer writes: the music, and the task's shortcut.
  EXPECT_EQ(Installed(), "game editor Editor= Folder=");

  // The next setup starts from the choices recorded; a list only for tasks leaves the components so.
  ASSERT_EQ(Setup({"/TASKS="}).ExitCode, 0);
  EXPECT_EQ(Value(RegRoot::LocalMachine, UninstallKey(), "Components"), "game,editor");
  EXPECT_EQ(Value(RegRoot::LocalMachine, UninstallKey(), "Tasks"), "");

  // Uninstalled, everything goes, whichever run wrote it.
  const AnsiString uninstaller = target + "\\Ch_Uninstall.exe";
  ASSERT_EQ(test::RunChild({uninstaller, "/S"}).ExitCode, 0);
  for (int i = 0; i < 300 && platform::FolderExists(target); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Installed(), "");
  EXPECT_FALSE(platform::FolderExists(target));
  EXPECT_EQ(Value(RegRoot::LocalMachine, UninstallKey(), "Components"), "<no key>");
}

// A name the setup does not offer, or of the other kind, ends the run with
// the names it has and the usage, before anything is written, with or without /S.
TEST_F(Choices, AnUnknownNameWritesNothing) {
  const struct {
    std::vector<AnsiString> args;
    const char* message;
  } cases[] = {
      {{"/S", "/COMPONENTS=game,sountrack"},
       "/COMPONENTS= names no component of this setup: sountrack; it has game, music, editor."},
      {{"/TASKS=music"}, "/TASKS= names no task of this setup: music; it has desktop, register."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<AnsiString> args{work + "\\setup.exe"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const test::ChildResult result = test::RunChild(args);
    EXPECT_EQ(result.ExitCode, 2);
    EXPECT_NE(result.Stderr.find(c.message), std::string::npos) << result.Stderr;
    EXPECT_NE(result.Stderr.find("Usage: setup.exe"), std::string::npos) << result.Stderr;
    EXPECT_FALSE(platform::FolderExists(target));
    EXPECT_EQ(Installed(), "");
  }
}

}  // namespace
}  // namespace qvp
