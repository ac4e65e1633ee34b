// An installation and its uninstallation from end to end: qvpbuild makes a
// setup from a script, the setup installs unattended, the uninstaller it
// leaves removes everything again and the finaliser removes the uninstaller.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "archive/pak.h"
#include "archive/setup_info.h"
#include "base/endian.h"
#include "base/text.h"
#include "platform/file.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/system.h"
#include "platform/threads.h"
#include "support/child_process.h"
#include "support/file_size_limit.h"
#include "support/scratch.h"
#include "support/setup_builder.h"
#include "uninstall/uninstall_list.h"

namespace qvp {
namespace {

class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(test::BuilderPath().empty());
    ASSERT_FALSE(test::FinaliserPath().empty());
    id = test::UniqueName("inst");
    work = platform::TempFolder() + id;
    target = work + "\\Target Folder";  // a blank in the path, as in Program Files
    // The payload is nested two folders deep so that folders have to be created on the way in and
    // removed on the way out.
    for (const char* folder : {"\\src\\payload\\sub\\deeper", "\\src\\extra", "\\layout\\un"})
      test::MakeFolders(work + folder);
    Write("\\src\\payload\\readme.txt", "read me");
    Write("\\src\\payload\\sub\\data.bin", std::string(4000, 'd'));
    Write("\\src\\payload\\sub\\deeper\\deep.txt", "deep");
    Write("\\src\\extra\\manual.txt", "manual");
    Write("\\src\\extra\\old.txt", "old");
    Write("\\src\\extra\\doomed.txt", "doomed");
    Write("\\layout\\un\\Pages.txt", "[pages]\r\nbye.txt\r\n");
    Write("\\layout\\un\\bye.txt", "bye");
    test::WriteWholeFile(work + "\\layout\\un\\icon.ico", test::SmallIcon(0xFF2080E0u));
    test::WriteWholeFile(work + "\\copysource.txt", test::TextBytes("copied"));
    // Windows lists the product under this name, and UninstallKey ends in it, so the id keeps two
    // test runs from sharing one registration.
    shortName = "QvpTest " + id;
    registryKey = "Software\\QvpTest\\" + id;
  }

  void TearDown() override {
    platform::DeleteRegistryKey(platform::RegRoot::CurrentUser, registryKey);
    platform::DeleteRegistryKey(platform::RegRoot::ClassesRoot, id);
    platform::DeleteRegistryKey(platform::RegRoot::LocalMachine, UninstallKey());
    test::RemoveTree(work);
  }

  void Write(const char* name, const std::string& text) {
    test::WriteWholeFile(work + name, Buffer(text.begin(), text.end()));
  }
  AnsiString UninstallKey() const {
    return "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + shortName;
  }

  // Builds setup.exe from the script lines after the common head.
  void BuildSetup(const std::string& body, const char* outfile = "setup.exe") {
    const test::ChildResult built = Build(body, outfile);
    ASSERT_EQ(built.ExitCode, 0) << built.Stderr;
  }
  test::ChildResult Build(const std::string& body, const char* outfile,
                          const std::vector<AnsiString>& extraArgs = {}) {
    std::vector<AnsiString> args = {test::BuilderPath(),
                                    test::NativePath(work + "\\src\\setup.qvs"),
                                    "--stub",
                                    test::NativePath(test::StubPath()),
                                    "--languages",
                                    AnsiString(QVP_TEST_SOURCE_DIR) + "/languages",
                                    "--layouts",
                                    test::NativePath(work + "\\layout"),
                                    "--finaliser",
                                    test::NativePath(test::FinaliserPath()),
                                    "-o",
                                    test::NativePath(work + "\\" + outfile)};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    // A patch is a setup of its own that names the product; it makes no uninstaller.
    const std::string head =
        patch ? "name \"QvpTest Patch\"\nshortname \"Patch " + shortName + "\"\npatchfor \"" + shortName +
                    "\"\noutfile " + outfile +
                    "\ninstalldir \"$PROGRAMFILES\\QvpTest Patch\"\nlanguage English\n"
              : "name \"QvpTest Product\"\nshortname \"" + shortName + "\"\noutfile " + outfile +
                    "\ninstalldir \"$PROGRAMFILES\\QvpTest\"\nprefix Demo\nlanguage English\n"
                    "uninstalllanguage German\nuninstallpages un\n";
    const std::string script = head + body;
    test::WriteWholeFile(work + "\\src\\setup.qvs", Buffer(script.begin(), script.end()));
    return test::RunChild(args, 600000);  // a ceiling only: 65535 files take a sanitizer build minutes
  }

  AnsiString Value(platform::RegRoot root, const AnsiString& key, const AnsiString& name) {
    const auto opened = platform::RegistryKey::Open(root, key, platform::KeyAccess::Read);
    if (!opened) return "<no key>";
    return opened->ValueExists(name) ? opened->ReadString(name) : AnsiString("<no value>");
  }

  // The finaliser removes the uninstaller once it has ended, and then its
  // folder when that is empty; give it time.
  bool WaitUntilGone(const AnsiString& file) {
    for (int i = 0; i < 300 && platform::FileExists(file); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return !platform::FileExists(file);
  }
  bool WaitUntilFolderGone(const AnsiString& folder) {
    for (int i = 0; i < 300 && platform::FolderExists(folder); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return !platform::FolderExists(folder);
  }

  AnsiString id, work, target, shortName, registryKey;
  bool patch = false;  // the next script built is a patch for the product
};

TEST_F(Install, InstallsAndUninstallsWithoutATrace) {
  const std::string body =
      "version 1.2.3\npublisher \"Qvp Test Games\"\nurl https://example.invalid/qvp\n"
      "file ..\\src\\payload\\\n"
      "file ..\\src\\extra\\manual.txt docs\n"
      "file ..\\src\\extra\\old.txt\n"
      "file ..\\src\\extra\\doomed.txt\n"
      "iffileexists \"$INSTDIR\\readme.txt\" 0 missing\n"
      "message \"<LANG18>\"\n"
      "writeregstr HKCU " +
      registryKey +
      " InstallPath \"$INSTDIR\"\n"
      "writeregstr_url " +
      id +
      " \"$INSTDIR\\readme.txt\" \"$INSTDIR\\game.exe\" \"%1\"\n"
      "createdirectory \"$INSTDIR\\saves\"\n"
      "createshortcut \"$SMPROGRAMS\\" +
      id +
      "\\Readme.lnk\" \"$INSTDIR\\readme.txt\" \"\"\n"
      "copyfile \"" +
      work +
      "\\copysource.txt\" \"$INSTDIR\\copied\\copy.txt\"\n"
      "rename \"$INSTDIR\\old.txt\" \"$INSTDIR\\new.txt\"\n"
      "delete \"$INSTDIR\\doomed.txt\"\n"
      "execute \"" QVP_TEST_SLEEPER
      "\" 300\n"
      "goto done\n"
      "missing:\n"
      "failure\n"
      "done:\n";
  BuildSetup(body);
  const AnsiString installLog = work + "\\install log.txt";
  const test::ChildResult installed =
      test::RunChild({work + "\\setup.exe", "/S", "/LOG=" + installLog, "/D=" + target});
  ASSERT_EQ(installed.ExitCode, 0) << installed.Stderr;

  for (const char* file : {"\\readme.txt", "\\sub\\data.bin", "\\sub\\deeper\\deep.txt", "\\docs\\manual.txt",
                           "\\new.txt", "\\copied\\copy.txt", "\\Demo_install.log", "\\Demo_Uninstall.exe"})
    EXPECT_TRUE(platform::FileExists(target + file)) << file;
  EXPECT_FALSE(platform::FileExists(target + "\\old.txt"));
  EXPECT_FALSE(platform::FileExists(target + "\\doomed.txt"));
  EXPECT_TRUE(platform::FolderExists(target + "\\saves"));
  EXPECT_EQ(test::ReadWholeFile(target + "\\sub\\data.bin"), Buffer(4000, 'd'));

  using platform::RegRoot;
  EXPECT_EQ(Value(RegRoot::CurrentUser, registryKey, "InstallPath"), target);
  EXPECT_EQ(Value(RegRoot::ClassesRoot, id, ""), "URL:" + id + " Protocol");
  EXPECT_EQ(Value(RegRoot::ClassesRoot, id + "\\shell\\open\\command", ""),
            "\"" + target + "\\game.exe\" \"%1\"");
  const AnsiString uninstaller = target + "\\Demo_Uninstall.exe";
  EXPECT_EQ(Value(RegRoot::LocalMachine, UninstallKey(), "DisplayName"), shortName);
  EXPECT_EQ(Value(RegRoot::LocalMachine, UninstallKey(), "UninstallString"), "\"" + uninstaller + "\"");
  EXPECT_EQ(Value(RegRoot::LocalMachine, UninstallKey(), "QuietUninstallString"),
            "\"" + uninstaller + "\" /S");
  // What the list of installed programs shows beside the name.
  EXPECT_EQ(Value(RegRoot::LocalMachine, UninstallKey(), "DisplayVersion"), "1.2.3");
  EXPECT_EQ(Value(RegRoot::LocalMachine, UninstallKey(), "Publisher"), "Qvp Test Games");
  EXPECT_EQ(Value(RegRoot::LocalMachine, UninstallKey(), "URLInfoAbout"), "https://example.invalid/qvp");
  EXPECT_EQ(Value(RegRoot::LocalMachine, UninstallKey(), "InstallLocation"), target);
  EXPECT_EQ(Value(RegRoot::LocalMachine, UninstallKey(), "InstallDate").size(), 8u);
  {
    const auto key =
        platform::RegistryKey::Open(RegRoot::LocalMachine, UninstallKey(), platform::KeyAccess::Read);
    ASSERT_TRUE(key);
    // Every extracted file (readme, data.bin, deep, manual, old, doomed), in KiB rounded up.
    EXPECT_EQ(key->ReadInteger("EstimatedSize"), (7u + 4000u + 4u + 6u + 3u + 6u + 1023u) / 1024u);
  }

  {
    platform::ComApartment com;
    const AnsiString programs = platform::SpecialFolderPath(platform::SpecialFolder::Programs);
    const auto link = platform::LoadShellLink(programs + "\\" + id + "\\Readme.lnk");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->Target, target + "\\readme.txt");
  }

  {
    // The uninstaller: the base program, the uninstall entries without their prefix, SetupInfo in uninstall
    // mode.
    archive::TPak pak(uninstaller);
    ASSERT_TRUE(pak.IsArchive());
    std::vector<AnsiString> names;
    for (const archive::TPakFile& e : pak.Entries()) names.push_back(e.Name);
    EXPECT_EQ(names, (std::vector<AnsiString>{"LANGUAGE-German", "bye.txt", "Pages.txt", "FINALISE.EXE",
                                              "SetupInfo"}));
    // Carried over byte for byte as the setup stores them.
    archive::TPak setup(work + "\\setup.exe");
    for (const char* name : {"LANGUAGE-German", "bye.txt", "Pages.txt", "FINALISE.EXE"}) {
      std::uint32_t carriedSize = 0, originalSize = 0;
      const auto carried = pak.ExtractByName(name, 0, carriedSize);
      const auto original = setup.ExtractByName(AnsiString("UNINSTALL_") + name, 0, originalSize);
      ASSERT_TRUE(carried && original) << name;
      EXPECT_EQ(*carried, *original) << name;
    }
    std::uint32_t size = 0;
    const auto info = pak.ExtractByName("SetupInfo", 0, size);
    ASSERT_TRUE(info);
    EXPECT_EQ(Decoded(archive::DecodeSetupInfo, info->data(), size, "Record").UninstallMode, 1);
    EXPECT_EQ(Decoded(archive::DecodeSetupInfo, info->data(), size, "Record").InstallDir, target);
  }

  // A log named as one of the product's files is refused before a line reaches it.
  const AnsiString productLog = target + "\\Demo_install.log";
  for (const AnsiString& named : {productLog, target + "\\readme.txt", uninstaller}) {
    const Buffer before = test::ReadWholeFile(named);
    const test::ChildResult refused = test::RunChild({uninstaller, "/S", "/LOG=" + named});
    EXPECT_EQ(refused.ExitCode, 2) << named;
    // The running uninstaller cannot even be opened for writing; the others are named as the product's.
    EXPECT_NE(
        refused.Stderr.find(named == uninstaller ? "Error: cannot write the log file \"" + named + "\""
                                                 : "Error: the log file \"" + named + "\" is the product's "),
        std::string::npos)
        << refused.Stderr;
    EXPECT_EQ(test::ReadWholeFile(named), before) << named;
  }
  // Nor through another name that reaches one: a link to it, a second name of
  // it, a linked folder above it. A file of more than one name is never
  // written, whoever else's it is.
  const AnsiString other = work + "\\other.txt";
  test::WriteWholeFile(other, test::TextBytes("someone's"));
  const struct {
    const char* what;
    AnsiString made;  // the link or second name, gone again after its case
    std::function<bool(const AnsiString&)> make;
    AnsiString log;
    const char* said;
  } reached[] = {
      {"link", work + "\\link.log", [&](const AnsiString& at) { return test::MakeFileLink(at, productLog); },
       work + "\\link.log", "It is a link"},
      {"second name", work + "\\hard.log",
       [&](const AnsiString& at) { return test::MakeHardLink(at, productLog); }, work + "\\hard.log",
       "more than one name"},
      {"another file's second name", work + "\\other.log",
       [&](const AnsiString& at) { return test::MakeHardLink(at, other); }, work + "\\other.log",
       "more than one name"},
      {"linked folder", work + "\\linked",
       [&](const AnsiString& at) { return test::MakeFolderLink(at, target); },
       work + "\\linked\\Demo_install.log", "is the product's install log"},
  };
  for (const auto& r : reached) {
    if (!r.make(r.made)) continue;  // links refused here
    const Buffer before = test::ReadWholeFile(productLog), otherBefore = test::ReadWholeFile(other);
    const test::ChildResult refused = test::RunChild({uninstaller, "/S", "/LOG=" + r.log});
    EXPECT_EQ(refused.ExitCode, 2) << r.what;
    EXPECT_NE(refused.Stderr.find(r.said), std::string::npos) << r.what << ": " << refused.Stderr;
    EXPECT_EQ(test::ReadWholeFile(productLog), before) << r.what;
    EXPECT_EQ(test::ReadWholeFile(other), otherBefore) << r.what;
    EXPECT_TRUE(platform::RemoveFileOrLink(r.made)) << r.what;  // the name only, never what it reaches
  }
  {
    // A run that ends before it could check the path writes nothing into an existing file either.
    const Buffer before = test::ReadWholeFile(productLog);
    const test::ChildResult early = test::RunChild({uninstaller, "/S", "/LOG=" + productLog, "/D=relative"});
    EXPECT_EQ(early.ExitCode, 2) << early.Stderr;
    EXPECT_EQ(test::ReadWholeFile(productLog), before);
    const test::ChildResult stream = test::RunChild({uninstaller, "/S", "/LOG=" + productLog + ":more"});
    EXPECT_EQ(stream.ExitCode, 2) << stream.Stderr;
    EXPECT_NE(stream.Stderr.find("not a stream of one"), std::string::npos) << stream.Stderr;
    EXPECT_EQ(test::ReadWholeFile(productLog), before);
  }
  // A log is added to, never replaced: an earlier run's lines stay, a separator before the new ones.
  const AnsiString uninstallLog = work + "\\uninstall.txt";
  test::WriteWholeFile(uninstallLog, test::TextBytes("an earlier run\r\n"));
  const test::ChildResult removed = test::RunChild({uninstaller, "/S", "/LOG=" + uninstallLog});
  ASSERT_EQ(removed.ExitCode, 0) << removed.Stderr;
  EXPECT_TRUE(WaitUntilGone(uninstaller)) << "the finaliser removes the uninstaller";

  // The /LOG= files name what each run did, line by line.
  const std::string installText = test::TextOf(test::ReadWholeFile(installLog));
  for (const std::string& line : std::vector<std::string>{
           "Started: ", "Installing QvpTest Product into " + target,
           "File written: " + target + "\\readme.txt", "Folder created: " + target + "\\sub\\deeper",
           "File copied: ", "File renamed: " + target + "\\old.txt",
           "File deleted: " + target + "\\doomed.txt",
           "Registry value written: HKEY_CURRENT_USER\\" + registryKey + " \"InstallPath\" = \"" + target +
               "\"",
           "Shortcut created: ", "Program started: ", "Program ended: ",
           "Uninstaller written: " + uninstaller,
           "Registered for uninstalling: HKEY_LOCAL_MACHINE\\" + UninstallKey(),
           "The installation is complete", "Ended with exit code 0\r\n"})
    EXPECT_NE(installText.find(line), std::string::npos) << line << "\n" << installText;
  const std::string uninstallText = test::TextOf(test::ReadWholeFile(uninstallLog));
  EXPECT_EQ(uninstallText.rfind("an earlier run\r\n----", 0), 0u) << uninstallText;
  for (const std::string& line : std::vector<std::string>{
           "Uninstalling QvpTest Product from " + target, "File removed: " + target + "\\readme.txt",
           "Folder removed: " + target + "\\saves",
           "Registry value removed: ", "Registration removed: HKEY_LOCAL_MACHINE\\" + UninstallKey(),
           "The uninstallation is complete", "Ended with exit code 0\r\n"})
    EXPECT_NE(uninstallText.find(line), std::string::npos) << line << "\n" << uninstallText;
  for (int i = 0; i < 50 && platform::FolderExists(target); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(platform::FolderExists(target)) << "the installation folder is gone";
  // The values go, and the keys the installation made with them.
  EXPECT_EQ(Value(RegRoot::CurrentUser, registryKey, "InstallPath"), "<no key>");
  EXPECT_EQ(Value(RegRoot::ClassesRoot, id, ""), "<no key>");
  EXPECT_EQ(Value(RegRoot::ClassesRoot, id + "\\shell\\open\\command", ""), "<no key>");
  EXPECT_EQ(Value(RegRoot::LocalMachine, UninstallKey(), "DisplayName"), "<no key>");
  const AnsiString programs = platform::SpecialFolderPath(platform::SpecialFolder::Programs);
  EXPECT_FALSE(platform::FolderExists(programs + "\\" + id)) << "the shortcut's folder is gone";
}

// A run that fails, by a script's failure line or a disk that fills half-way
// through a file, over an installed older version: the machine is put back
// as it was, every file's content, the registry values, the product's
// registration and log, and the older version's uninstaller still removes it.
TEST_F(Install, AFailedRunPutsTheMachineBackAsItWas) {
  test::MakeFolders(work + "\\src\\v2\\sub");
  Write("\\src\\v2\\sub\\data.bin", "version two's data");
  Write("\\src\\v2\\new.txt", "new in two");
  test::WriteWholeFile(work + "\\src\\v2\\sub\\media.dat", test::NoiseBytes(3'000'000, 7));
  BuildSetup("version 1.0\nfile ..\\src\\payload\\\nwriteregstr HKCU " + registryKey + " Version 1\n",
             "setup1.exe");
  const auto snapshot = [&] {
    std::map<std::string, Buffer> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(test::NativePath(target)))
      files[entry.path().string()] =
          entry.is_regular_file() ? test::ReadWholeFile(entry.path().string()) : Buffer{};
    for (const char* name : {"DisplayVersion", "InstallLogSHA256", "UninstallString", "InstallLocation"})
      files[std::string("registration ") + name] =
          test::TextBytes(Value(platform::RegRoot::LocalMachine, UninstallKey(), name).c_str());
    files["value"] = test::TextBytes(Value(platform::RegRoot::CurrentUser, registryKey, "Version").c_str());
    files["key made"] =
        test::TextBytes(Value(platform::RegRoot::CurrentUser, registryKey + "\\Made", "Sub").c_str());
    return files;
  };
  const struct {
    const char* what;
    std::string ending;  // the last lines of version two's script
    bool diskFills;
  } cases[] = {
      {"a failure line", "failure\n", false},
#ifndef _WIN32
      {"a disk that fills", "file ..\\src\\v2\\\n", true},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(test::RunChild({work + "\\setup1.exe", "/S", "/D=" + target}).ExitCode, 0);
    // Version two writes over a file, adds files and folders, changes and
    // adds registry values, deletes a file, then fails.
    BuildSetup(
        "version 2.0\nfile ..\\src\\extra\\ docs\nfile ..\\src\\v2\\sub\\data.bin sub\nwriteregstr HKCU " +
            registryKey + " Version 2\nwriteregstr HKCU " + registryKey +
            "\\Made Sub yes\ndelete \"$INSTDIR\\readme.txt\"\n" + c.ending,
        "setup2.exe");
    const auto before = snapshot();
    ASSERT_EQ(before.at("value"), test::TextBytes("1"));
    const AnsiString runLog = work + "\\failed.log";
    platform::RemoveFile(runLog);
    test::ChildResult failed;
    {
#ifndef _WIN32
      test::FileSizeLimit limit;
      if (c.diskFills) limit.Set(1'000'000);
#endif
      failed = test::RunChild({work + "\\setup2.exe", "/S", "/LOG=" + runLog});
    }
    EXPECT_EQ(failed.ExitCode, 1) << failed.Stderr;
    EXPECT_EQ(snapshot(), before) << "the machine as it was";
    const std::string log = test::TextOf(test::ReadWholeFile(runLog));
    EXPECT_NE(log.find("The installation failed; putting back what it changed"), std::string::npos) << log;
    EXPECT_NE(log.find("Everything the run changed was put back"), std::string::npos) << log;
    // The first version's uninstaller knows its product as it was, and removes all of it.
    const test::ChildResult removed = test::RunChild({target + "\\Demo_Uninstall.exe", "/S"});
    EXPECT_EQ(removed.ExitCode, 0) << removed.Stderr;
    EXPECT_TRUE(WaitUntilFolderGone(target));
    EXPECT_EQ(Value(platform::RegRoot::CurrentUser, registryKey, "Version"), "<no key>");
  }
}

// Names such as a browser gives to a second download are accepted: one digit in round or square
// brackets directly after the name. Two digits, or a blank before the bracket, count as renaming.
// The accepted cases also leave the installation that the second half of the test needs.
TEST_F(Install, RenamedSetupsAndAMissingLog) {
  BuildSetup("file ..\\src\\extra\\manual.txt\n");
  struct Case {
    const char* name;
    int exitCode;
  };
  for (const Case c : {Case{"setup(2).exe", 0}, Case{"setup[1].exe", 0}, Case{"setup(10).exe", 2},
                       Case{"setup (2).exe", 2}}) {
    SCOPED_TRACE(c.name);
    test::WriteWholeFile(work + "\\" + c.name, test::ReadWholeFile(work + "\\setup.exe"));
    const test::ChildResult result = test::RunChild({work + "\\" + c.name, "/S", "/D=" + target});
    EXPECT_EQ(result.ExitCode, c.exitCode) << result.Stderr;
    if (c.exitCode == 2) {
      // The whole error output is compared, so nothing may be printed besides this message. It
      // gives the file name without its folder.
      EXPECT_EQ(result.Stderr,
                std::string("Error: Error: Setup`s filename has been renamed\n\nExpected: \nsetup.exe\n\n") +
                    "Found: \n" + c.name + "\n");
    }
  }
  const AnsiString uninstaller = target + "\\Demo_Uninstall.exe";
  ASSERT_TRUE(platform::FileExists(uninstaller));
  // Without its log the uninstaller cannot know what belongs to the product. It has to stop with
  // exit code 2, and the registration it leaves is cleared by TearDown.
  ASSERT_TRUE(platform::RemoveFile(target + "\\Demo_install.log"));
  const test::ChildResult result = test::RunChild({uninstaller, "/S"});
  EXPECT_EQ(result.ExitCode, 2);
  EXPECT_EQ(result.Stderr, "Setup Error: Error: install log is missing\n");
}

TEST_F(Install, InstallationFolderMustBeAFullDrivePath) {
  BuildSetup("file ..\\src\\extra\\manual.txt\n");
  // None of these begins with a drive letter: a relative path, an empty one, a network share, and
  // a path from the root of whichever drive is current.
  const char* const refused[] = {"relative\\Folder", "", "\\\\server\\share\\Folder", "\\Rooted\\Folder"};
  for (const char* folder : refused) {
    SCOPED_TRACE(folder);
    const test::ChildResult result = test::RunChild({work + "\\setup.exe", "/S", AnsiString("/D=") + folder});
    EXPECT_EQ(result.ExitCode, 2);
    EXPECT_NE(result.Stderr.find("/D="), std::string::npos) << result.Stderr;
  }
  EXPECT_FALSE(platform::FolderExists(work + "\\src\\relative")) << "nothing written";
  EXPECT_FALSE(platform::FolderExists(target));
}

TEST_F(Install, CreatedParentsAndTheFinalisersFolderGoToo) {
  BuildSetup("file ..\\src\\extra\\manual.txt\n");
  // None of the three folders exists beforehand, so the setup creates them all and the
  // uninstallation has to take them all away, not only the innermost.
  const AnsiString nested = work + "\\Vendor\\Suite\\Product";
  const auto finaliserFolders = [] {
    std::vector<AnsiString> found;
    for (const auto& entry : platform::ListFolder(platform::TempFolder()))
      if (entry.Name.rfind("qvp-finalise-", 0) == 0) found.push_back(entry.Name);
    return found;
  };
  // Other runs may have left such folders already, so the state before this one is the measure and
  // not an empty list.
  const std::vector<AnsiString> before = finaliserFolders();
  ASSERT_EQ(test::RunChild({work + "\\setup.exe", "/S", "/D=" + nested}).ExitCode, 0);
  ASSERT_EQ(test::RunChild({nested + "\\Demo_Uninstall.exe", "/S"}).ExitCode, 0);
  EXPECT_TRUE(WaitUntilGone(nested + "\\Demo_Uninstall.exe"));
  for (int i = 0; i < 50 && platform::FolderExists(work + "\\Vendor"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(platform::FolderExists(work + "\\Vendor")) << "the folders created above the product go";
  for (int i = 0; i < 50 && finaliserFolders() != before; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
#ifdef _WIN32
  // A running program cannot delete itself on Windows: its folder is left to
  // the next restart, which a test cannot wait for. It is removed here.
  for (const AnsiString& name : finaliserFolders()) {
    // Folders that were there before are not this test's to remove.
    if (std::find(before.begin(), before.end(), name) != before.end()) continue;
    test::RemoveTree(platform::TempFolder() + name);
  }
#else
  EXPECT_EQ(finaliserFolders(), before) << "the finaliser leaves no folder of its own";
#endif
}

TEST_F(Install, ASetupHandedTheUninstallerStays) {
  BuildSetup("file ..\\src\\extra\\manual.txt\n");
  ASSERT_EQ(test::RunChild({work + "\\setup.exe", "/S", "/D=" + target}).ExitCode, 0);
  const AnsiString uninstaller = target + "\\Demo_Uninstall.exe";
  // The setup program is given another program's path and acts as that uninstaller. Two program
  // files are then involved, and the one to be removed is the one named in the argument, not the
  // one that is running.
  const test::ChildResult removed = test::RunChild({work + "\\setup.exe", uninstaller, "/S"});
  ASSERT_EQ(removed.ExitCode, 0) << removed.Stderr;
  EXPECT_TRUE(WaitUntilGone(uninstaller)) << "the finaliser removes the uninstaller it was run for";
  EXPECT_TRUE(platform::FileExists(work + "\\setup.exe")) << "and not the setup that ran it";
}

TEST_F(Install, AnUninstallerRunInsideItsFolderStillTakesTheFolder) {
  BuildSetup("file ..\\src\\extra\\manual.txt\n");
  ASSERT_EQ(test::RunChild({work + "\\setup.exe", "/S", "/D=" + target}).ExitCode, 0);
  // Started from a prompt in the installation folder: the uninstaller, and
  // the finaliser after it, inherit that folder as their current one.
  const std::filesystem::path before = std::filesystem::current_path();
  // A child process inherits the current folder, and Windows does not remove a folder that is some
  // process's current one. The test's own process moves back right after the run and before the
  // first assertion, so that it neither holds the folder itself nor stays there if the test ends
  // early.
  std::filesystem::current_path(test::NativePath(target));
  const test::ChildResult removed = test::RunChild({target + "\\Demo_Uninstall.exe", "/S"});
  std::filesystem::current_path(before);
  ASSERT_EQ(removed.ExitCode, 0) << removed.Stderr;
  EXPECT_TRUE(WaitUntilGone(target + "\\Demo_Uninstall.exe"));
  for (int i = 0; i < 50 && platform::FolderExists(target); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(platform::FolderExists(target)) << "the finaliser does not hold it as its current folder";
}

TEST_F(Install, TheFinaliserTakesOnlyAProgramByItsFullPath) {
  // A copy in a folder of its own: past its checks, it removes itself.
  const AnsiString folder = work + "\\finaliser", finaliser = folder + "\\FINALISE.exe";
  test::MakeFolders(folder);
  ASSERT_TRUE(platform::CopyFileOver(test::FinaliserPath(), finaliser));
  test::WriteWholeFile(work + "\\decoy.exe", test::TextBytes("MZ"));
  // Each list holds the arguments after the program's own path. "C:decoy.exe" looks like a full
  // path but has no backslash after the colon, so Windows resolves it against the current folder
  // of that drive.
  const std::vector<std::vector<AnsiString>> refused = {
      {},                                 // nothing to remove
      {work + "\\decoy.txt"},             // no program
      {"decoy.exe"},                      // relative: its own current folder's
      {work.substr(0, 2) + "decoy.exe"},  // "C:decoy.exe": the drive's current folder's
  };
  for (std::size_t i = 0; i < refused.size(); ++i) {
    std::vector<AnsiString> args{finaliser};
    args.insert(args.end(), refused[i].begin(), refused[i].end());
    SCOPED_TRACE(i);
    EXPECT_EQ(test::RunChild(args).ExitCode, 2);
  }
  // decoy.exe really exists in the work folder, so a relative name resolved there would have found
  // something to delete.
  EXPECT_TRUE(platform::FileExists(work + "\\decoy.exe"));
  EXPECT_TRUE(platform::FileExists(finaliser)) << "refused before it reached its own removal";
}

// Someone who may write the temporary folder tries, as fast as it can, to put
// another program in the finaliser's place between its writing and its start.
TEST_F(Install, TheFinaliserThatRunsIsTheOneTheUninstallerWrote) {
#ifndef _WIN32
  GTEST_SKIP() << "the host's locks are advisory: only Windows refuses the writes and the removal";
#endif
  BuildSetup("file ..\\src\\extra\\manual.txt\n");
  const Buffer impostor = test::ReadWholeFile(QVP_TEST_IMPOSTOR);
  ASSERT_FALSE(impostor.empty());
  const AnsiString temp = platform::TempFolder();
  std::set<AnsiString> before;
  for (const auto& entry : platform::ListFolder(temp)) before.insert(entry.Name);
  std::atomic<bool> stop{false};
  platform::Thread racer([&] {
    while (!stop) {
      for (const auto& entry : platform::ListFolder(temp)) {
        if (entry.Name.rfind("qvp-finalise-", 0) != 0 || entry.Name.size() != 21 || before.count(entry.Name))
          continue;
        const AnsiString program = temp + entry.Name + "\\FINALISE.exe";
        if (auto file =
                platform::File::Open(program, platform::FileAccess::ReadWrite, platform::FileShare::Shared,
                                     platform::FileCreation::OpenExisting)) {
          file->Write(impostor.data(), impostor.size());
          file->Truncate();
        }
        // Or the name removed and made again, or the whole folder moved away and made again.
        if (platform::RemoveFile(program))
          platform::WriteWholeFile(program, impostor.data(), impostor.size());
        const AnsiString folder = temp + entry.Name;
        if (platform::MoveFileTo(folder, folder + "-moved") && platform::CreateFolder(folder))
          platform::WriteWholeFile(program, impostor.data(), impostor.size());
      }
    }
  });
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(test::RunChild({work + "\\setup.exe", "/S", "/D=" + target}).ExitCode, 0);
    const AnsiString uninstaller = target + "\\Demo_Uninstall.exe";
    ASSERT_EQ(test::RunChild({uninstaller, "/S"}).ExitCode, 0);
    // Either the finaliser written runs and removes the uninstaller, or a
    // changed one is not started at all; what was swapped in never runs.
    for (int i = 0; i < 50 && platform::FileExists(uninstaller); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(platform::FileExists(uninstaller + ".impostor"))
        << "a program put in the finaliser's place ran";
    platform::RemoveFile(uninstaller);
  }
  stop = true;
  racer.Join();
  for (const auto& entry : platform::ListFolder(temp))
    if (entry.Name.rfind("qvp-finalise-", 0) == 0 && !before.count(entry.Name))
      test::RemoveTree(temp + entry.Name);
}

// One setup of a product at a time: a second started while the first runs
// (another copy of it, from another folder) says so and does nothing; once the first has
// ended, the next runs.
TEST_F(Install, ASecondSetupOfTheProductWaitsForNoneAndDoesNothing) {
  BuildSetup("file ..\\src\\extra\\manual.txt\nexecute \"" QVP_TEST_SLEEPER "\" 3000\n");
  test::MakeFolders(work + "\\copy");
  ASSERT_TRUE(platform::CopyFileOver(work + "\\setup.exe", work + "\\copy\\setup.exe"));
  const AnsiString second = work + "\\Second";
  test::ChildResult refused;
  bool tried = false;
  const test::ChildResult first = test::RunChildUntil({work + "\\setup.exe", "/S", "/D=" + target}, [&] {
    if (!tried && platform::FileExists(target + "\\manual.txt")) {
      tried = true;
      refused = test::RunChild({work + "\\copy\\setup.exe", "/S", "/D=" + second});
    }
    return false;
  });
  ASSERT_TRUE(tried) << "the first run never got going";
  EXPECT_EQ(first.ExitCode, 0) << first.Stderr;
  EXPECT_EQ(refused.ExitCode, 4) << refused.Stderr;
  EXPECT_NE(refused.Stderr.find("is running already"), std::string::npos) << refused.Stderr;
  EXPECT_FALSE(platform::FolderExists(second)) << "the second run wrote nothing";
  // Installed now, the product is updated where it lies.
  platform::RemoveFile(target + "\\manual.txt");
  const test::ChildResult after = test::RunChild({work + "\\copy\\setup.exe", "/S"});
  EXPECT_EQ(after.ExitCode, 0) << after.Stderr;
  EXPECT_TRUE(platform::FileExists(target + "\\manual.txt"));
}

// Someone who may write the installation folder of an earlier installation
// leaves links and second names where the payload goes: nothing of theirs
// (nor anything a link leads to) is written, and the product's files are
// files of their own.
TEST_F(Install, PlantedLinksAndSecondNamesAreNeverWrittenThrough) {
  // Copies first: in the linked folder below, they are refused before the payload fails the run.
  const std::string source = "\"" + work + "\\copysource.txt\" ";
  BuildSetup("copyfile " + source + "\"$INSTDIR\\copied.txt\"\ncopyfile " + source +
             "\"$INSTDIR\\sub\\deeper\\copied.txt\"\nfile ..\\src\\payload\\\n");
  const AnsiString elsewhere = work + "\\elsewhere";
  test::MakeFolders(elsewhere + "\\deep");
  test::MakeFolders(target + "\\sub");
  test::WriteWholeFile(elsewhere + "\\theirs.txt", test::TextBytes("theirs"));
  test::WriteWholeFile(elsewhere + "\\linked.txt", test::TextBytes("linked"));
  test::WriteWholeFile(elsewhere + "\\copy target.txt", test::TextBytes("not a copy"));
  // A second name of their file, and links to others, where payload files and a copy go.
  const bool secondName = test::MakeHardLink(target + "\\readme.txt", elsewhere + "\\theirs.txt");
  const bool fileLink = test::MakeFileLink(target + "\\sub\\data.bin", elsewhere + "\\linked.txt");
  if (!secondName && !fileLink) GTEST_SKIP() << "no links or second names here";
  // A link where a copy goes, or a second name where links cannot be made.
  const bool copyPlanted = test::MakeFileLink(target + "\\copied.txt", elsewhere + "\\copy target.txt") ||
                           test::MakeHardLink(target + "\\copied.txt", elsewhere + "\\copy target.txt");
  EXPECT_TRUE(copyPlanted);
  ASSERT_EQ(test::RunChild({work + "\\setup.exe", "/S", "/D=" + target}).ExitCode, 0);
  EXPECT_EQ(test::ReadWholeFile(elsewhere + "\\theirs.txt"), test::TextBytes("theirs"));
  EXPECT_EQ(test::ReadWholeFile(elsewhere + "\\linked.txt"), test::TextBytes("linked"));
  EXPECT_EQ(test::ReadWholeFile(elsewhere + "\\copy target.txt"), test::TextBytes("not a copy"));
  EXPECT_FALSE(platform::IsLink(target + "\\copied.txt"));
  EXPECT_EQ(platform::IdentityOf(target + "\\copied.txt")->Links, 1u);
  EXPECT_EQ(test::ReadWholeFile(target + "\\copied.txt"), test::TextBytes("copied"));
  EXPECT_EQ(test::ReadWholeFile(target + "\\readme.txt"), test::TextBytes("read me"));
  EXPECT_EQ(platform::IdentityOf(target + "\\readme.txt")->Links, 1u);
  EXPECT_FALSE(platform::IsLink(target + "\\sub\\data.bin"));
  EXPECT_EQ(test::ReadWholeFile(target + "\\sub\\data.bin"), Buffer(4000, 'd'));

  // A linked folder where a payload folder goes: its files are not written there, and the run fails.
  test::RemoveTree(target);
  test::MakeFolders(target + "\\sub");
  if (!test::MakeFolderLink(target + "\\sub\\deeper", elsewhere + "\\deep")) return;
  const test::ChildResult refused = test::RunChild({work + "\\setup.exe", "/S", "/D=" + target});
  EXPECT_EQ(refused.ExitCode, 1) << refused.Stderr;
  EXPECT_NE(refused.Stderr.find("writes through no link"), std::string::npos) << refused.Stderr;
  EXPECT_FALSE(platform::FileExists(elsewhere + "\\deep\\deep.txt"));
  EXPECT_FALSE(platform::FileExists(elsewhere + "\\deep\\copied.txt"));
  platform::RemoveLink(target + "\\sub\\deeper");
}

// A setup that runs the installed uninstaller of its own product first (the
// old version removed before the new one goes in) is not a second run: what
// it starts and waits for runs.
TEST_F(Install, AnUninstallerTheSetupStartsAndWaitsForRuns) {
  BuildSetup("file ..\\src\\extra\\old.txt\n");
  ASSERT_EQ(test::RunChild({work + "\\setup.exe", "/S", "/D=" + target}).ExitCode, 0);
  ASSERT_TRUE(platform::FileExists(target + "\\old.txt"));
  BuildSetup("execute \"$INSTDIR\\Demo_Uninstall.exe\" /S\nfile ..\\src\\extra\\manual.txt\n", "update.exe");
  const test::ChildResult updated = test::RunChild({work + "\\update.exe", "/S", "/D=" + target});
  EXPECT_EQ(updated.ExitCode, 0) << updated.Stderr;
  EXPECT_FALSE(platform::FileExists(target + "\\old.txt")) << "the old version's uninstaller did not run";
  EXPECT_TRUE(platform::FileExists(target + "\\manual.txt"));
  // Once the setup has ended, its product's lock is free again.
  const test::ChildResult again = test::RunChild({work + "\\setup.exe", "/S", "/D=" + target});
  EXPECT_EQ(again.ExitCode, 0) << again.Stderr;
}

TEST_F(Install, AnEditedLogRemovesNothingAnUntouchedOneEverything) {
  BuildSetup("file ..\\src\\extra\\manual.txt\n");
  ASSERT_EQ(test::RunChild({work + "\\setup.exe", "/S", "/D=" + target}).ExitCode, 0);
  const AnsiString log = target + "\\Demo_install.log", uninstaller = target + "\\Demo_Uninstall.exe";
  const Buffer original = test::ReadWholeFile(log);
  Write("\\victim.txt", "not the product's");

  // The log rewritten to name a file outside the product: refused, nothing removed.
  uninstall::TUninstallList edited;
  edited.DecodeLog(original, log);
  edited.Files.push_back(work + "\\victim.txt");
  test::WriteWholeFile(log, edited.EncodeLog());
  test::ChildResult result = test::RunChild({uninstaller, "/S"});
  EXPECT_EQ(result.ExitCode, 2);
  EXPECT_NE(result.Stderr.find("install log has been changed"), std::string::npos) << result.Stderr;
  EXPECT_TRUE(platform::FileExists(work + "\\victim.txt"));
  EXPECT_TRUE(platform::FileExists(target + "\\manual.txt"));
  EXPECT_TRUE(platform::FileExists(uninstaller));

  // Without a registered digest (an older installation) the log is taken, but
  // entries that are relative or climb out with ".." are left alone and named.
  {
    auto key = platform::RegistryKey::Open(platform::RegRoot::LocalMachine, UninstallKey(),
                                           platform::KeyAccess::Write);
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->DeleteValue("InstallLogSHA256"));
  }
  edited.Files.back() = "$INSTDIR\\..\\victim.txt";
  edited.Files.push_back("victim.txt");
  test::WriteWholeFile(log, edited.EncodeLog());
  result = test::RunChild({uninstaller, "/S"});
  EXPECT_EQ(result.ExitCode, 1) << result.Stderr;
  EXPECT_NE(result.Stderr.find("..\\victim.txt"), std::string::npos) << result.Stderr;
  EXPECT_TRUE(platform::FileExists(work + "\\victim.txt"));
  EXPECT_FALSE(platform::FileExists(target + "\\manual.txt")) << "the product's own entries still go";
  EXPECT_TRUE(platform::FileExists(log)) << "what was refused stays on record";
  EXPECT_TRUE(platform::FileExists(uninstaller));
  EXPECT_EQ(Value(platform::RegRoot::LocalMachine, UninstallKey(), "DisplayName"), shortName);

  // A log an update setup loads must match its registration too; one it saves is registered anew.
  const std::string update = "uninstalllogload \"$INSTDIR\" Demo_\nfile ..\\src\\extra\\old.txt\n";
  BuildSetup(update, "update.exe");
  {
    auto key = platform::RegistryKey::Open(platform::RegRoot::LocalMachine, UninstallKey(),
                                           platform::KeyAccess::Write);
    ASSERT_TRUE(key);
    key->WriteString("InstallLogSHA256", "0000");  // a registration the edited log does not match
  }
  result = test::RunChild({work + "\\update.exe", "/S", "/D=" + target});
  EXPECT_EQ(result.ExitCode, 1) << result.Stderr;
  EXPECT_NE(result.Stderr.find("install log has been changed"), std::string::npos) << result.Stderr;
  EXPECT_FALSE(platform::FileExists(target + "\\old.txt")) << "the run stops at the refused log";
}

TEST_F(Install, AnUpdateThatLoadsAnUntouchedLogCarriesItsEntries) {
  BuildSetup("file ..\\src\\extra\\manual.txt\n");
  ASSERT_EQ(test::RunChild({work + "\\setup.exe", "/S", "/D=" + target}).ExitCode, 0);
  // The update is built after the first setup has run. Building it overwrites the script but not
  // setup.exe, since the output has another name.
  BuildSetup("uninstalllogload \"$INSTDIR\" Demo_\nfile ..\\src\\extra\\old.txt\n", "update.exe");
  const test::ChildResult updated = test::RunChild({work + "\\update.exe", "/S", "/D=" + target});
  ASSERT_EQ(updated.ExitCode, 0) << updated.Stderr;
  const AnsiString uninstaller = target + "\\Demo_Uninstall.exe";
  // One uninstallation has to remove the files of both setups. That works only if the update took
  // over the entries of the log it loaded and then wrote them out together with its own.
  const test::ChildResult removed = test::RunChild({uninstaller, "/S"});
  ASSERT_EQ(removed.ExitCode, 0) << removed.Stderr;
  EXPECT_TRUE(WaitUntilGone(uninstaller));
  EXPECT_FALSE(platform::FileExists(target + "\\manual.txt"))
      << "the first installation's file, carried over";
  EXPECT_FALSE(platform::FileExists(target + "\\old.txt"));
}

// A product's versions one over another: the newer takes the installed
// copy's folder and leaves nothing of the older (a dropped file goes, with the
// folder it leaves empty), an older one is refused and so is another folder,
// the same version repairs, and one uninstaller removes what either wrote.
TEST_F(Install, AnUpgradeLeavesOnlyTheNewVersionAndTheUninstallerRemovesBoth) {
  for (const char* folder : {"\\v1\\locale\\sv", "\\v2\\locale\\de"}) test::MakeFolders(work + folder);
  Write("\\v1\\game.dat", "one");
  Write("\\v1\\dropped.txt", "dropped");
  Write("\\v1\\locale\\sv\\text.txt", "sv");
  Write("\\v2\\game.dat", "two");
  Write("\\v2\\added.txt", "added");
  Write("\\v2\\locale\\de\\text.txt", "de");
  BuildSetup("version 1.0\nfile ..\\v1\\\n", "setup1.exe");
  BuildSetup("version 2.0\nfile ..\\v2\\\n", "setup2.exe");
  ASSERT_EQ(test::RunChild({work + "\\setup1.exe", "/S", "/D=" + target}).ExitCode, 0);
  const auto logText = [](const AnsiString& path) {
    const Buffer bytes = test::ReadWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
  };

  const test::ChildResult upgraded =
      test::RunChild({work + "\\setup2.exe", "/S", "/LOG=" + work + "\\upgrade.log"});
  ASSERT_EQ(upgraded.ExitCode, 0) << upgraded.Stderr;
  EXPECT_EQ(test::ReadWholeFile(target + "\\game.dat"), test::TextBytes("two"));
  EXPECT_TRUE(platform::FileExists(target + "\\added.txt"));
  EXPECT_TRUE(platform::FileExists(target + "\\locale\\de\\text.txt"));
  EXPECT_FALSE(platform::FileExists(target + "\\dropped.txt"));
  EXPECT_FALSE(platform::FolderExists(target + "\\locale\\sv"));
  EXPECT_FALSE(platform::FolderExists(platform::SpecialFolderPath(platform::SpecialFolder::ProgramFiles) +
                                      "\\QvpTest"))
      << "the script's default, not the installed copy's folder";
  EXPECT_EQ(Value(platform::RegRoot::LocalMachine, UninstallKey(), "DisplayVersion"), "2.0");
  EXPECT_EQ(Value(platform::RegRoot::LocalMachine, UninstallKey(), "InstallLocation"), target);
  const std::string upgradeLog = logText(work + "\\upgrade.log");
  EXPECT_NE(upgradeLog.find("this run is an upgrade"), std::string::npos) << upgradeLog;
  EXPECT_NE(upgradeLog.find("No longer part of the product, removed: " + target + "\\dropped.txt"),
            std::string::npos)
      << upgradeLog;

  // The older version over the newer, and the product in another folder: refused, nothing written.
  const test::ChildResult older = test::RunChild({work + "\\setup1.exe", "/S"});
  EXPECT_EQ(older.ExitCode, 2);
  EXPECT_NE(older.Stderr.find("2.0 is installed, which is newer than this setup's version 1.0"),
            std::string::npos)
      << older.Stderr;
  const test::ChildResult elsewhere =
      test::RunChild({work + "\\setup2.exe", "/S", "/D=" + work + "\\Elsewhere"});
  EXPECT_EQ(elsewhere.ExitCode, 2);
  EXPECT_NE(elsewhere.Stderr.find("this setup updates it there"), std::string::npos) << elsewhere.Stderr;
  EXPECT_FALSE(platform::FolderExists(work + "\\Elsewhere"));
  EXPECT_EQ(test::ReadWholeFile(target + "\\game.dat"), test::TextBytes("two"));
  EXPECT_EQ(Value(platform::RegRoot::LocalMachine, UninstallKey(), "DisplayVersion"), "2.0");

  // The same version puts back a file that was deleted.
  ASSERT_TRUE(platform::RemoveFile(target + "\\added.txt"));
  const test::ChildResult repaired =
      test::RunChild({work + "\\setup2.exe", "/S", "/LOG=" + work + "\\repair.log"});
  ASSERT_EQ(repaired.ExitCode, 0) << repaired.Stderr;
  EXPECT_TRUE(platform::FileExists(target + "\\added.txt"));
  EXPECT_NE(logText(work + "\\repair.log").find("this run is a repair"), std::string::npos);

  const AnsiString uninstaller = target + "\\Demo_Uninstall.exe";
  const test::ChildResult removed = test::RunChild({uninstaller, "/S"});
  ASSERT_EQ(removed.ExitCode, 0) << removed.Stderr;
  EXPECT_TRUE(WaitUntilGone(uninstaller));
  EXPECT_TRUE(WaitUntilFolderGone(target)) << "nothing of either version is left";
  EXPECT_EQ(Value(platform::RegRoot::LocalMachine, UninstallKey(), "DisplayName"), "<no key>");
}

// A patch names its product: without the product installed it is refused and
// writes nothing; over it, it takes the product's folder and adds its files to
// the product's log, so that the product's uninstaller removes them too.
TEST_F(Install, APatchNeedsItsProductAndAddsToItsLog) {
  test::MakeFolders(work + "\\fix\\levels");
  Write("\\fix\\readme.txt", "read me, patched");
  Write("\\fix\\levels\\new.lvl", "a new level");
  patch = true;
  BuildSetup("version 1.1\nfile ..\\fix\\\n", "patch.exe");
  patch = false;
  const test::ChildResult alone = test::RunChild({work + "\\patch.exe", "/S", "/D=" + target});
  EXPECT_EQ(alone.ExitCode, 2);
  EXPECT_NE(alone.Stderr.find("which is not installed"), std::string::npos) << alone.Stderr;
  EXPECT_FALSE(platform::FolderExists(target));

  BuildSetup("version 1.0\nfile ..\\src\\payload\\\n");
  ASSERT_EQ(test::RunChild({work + "\\setup.exe", "/S", "/D=" + target}).ExitCode, 0);
  const test::ChildResult patched = test::RunChild({work + "\\patch.exe", "/S"});
  ASSERT_EQ(patched.ExitCode, 0) << patched.Stderr;
  EXPECT_EQ(test::ReadWholeFile(target + "\\readme.txt"), test::TextBytes("read me, patched"));
  EXPECT_TRUE(platform::FileExists(target + "\\levels\\new.lvl"));
  EXPECT_TRUE(platform::FileExists(target + "\\sub\\data.bin"))
      << "a patch removes nothing it does not carry";
  EXPECT_EQ(Value(platform::RegRoot::LocalMachine, UninstallKey(), "DisplayVersion"), "1.1");
  EXPECT_EQ(
      Value(platform::RegRoot::LocalMachine,
            "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Patch " + shortName, "DisplayName"),
      "<no key>")
      << "one entry: the product's";

  const AnsiString uninstaller = target + "\\Demo_Uninstall.exe";
  const test::ChildResult removed = test::RunChild({uninstaller, "/S"});
  ASSERT_EQ(removed.ExitCode, 0) << removed.Stderr;
  EXPECT_TRUE(WaitUntilGone(uninstaller));
  EXPECT_TRUE(WaitUntilFolderGone(target)) << "the patch's files went with the product's";
}

// An installation killed part of the way through its files leaves what it
// wrote recorded: the uninstaller it leaves removes every trace, and a
// second run completes the installation.
TEST_F(Install, AKilledInstallationLeavesNothingItsUninstallerCannotRemove) {
  constexpr int kFiles = 600;
  for (int i = 0; i < 6; ++i) test::MakeFolders(work + "\\src\\many\\part" + std::to_string(i));
  for (int i = 0; i < kFiles; ++i)
    test::WriteWholeFile(
        work + "\\src\\many\\part" + std::to_string(i % 6) + "\\file" + std::to_string(i) + ".bin",
        test::NoiseBytes(32 * 1024, static_cast<std::uint32_t>(i)));
  BuildSetup("writeregstr HKCU " + registryKey +
             " InstallPath \"$INSTDIR\"\nfile ..\\src\\many\\\nfile ..\\src\\extra\\manual.txt docs\n");
  // The files in the order the setup writes them: the k-th one there means k of them have been begun.
  std::vector<AnsiString> order;
  {
    archive::TPak pak(work + "\\setup.exe");
    pak.ForEachInGroup(1, [&](int i) { order.push_back(target + "\\" + pak.Entry(i)->Name); });
  }
  ASSERT_EQ(order.size(), static_cast<std::size_t>(kFiles));
  auto written = [&] {
    int count = 0;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(test::NativePath(target), ec), end;
         !ec && it != end; it.increment(ec))
      count += it->path().filename().string().rfind("file", 0) == 0;
    return count;
  };
  const AnsiString uninstaller = target + "\\Demo_Uninstall.exe";
  const struct {
    int percent;
    bool runAgain;
  } cases[] = {{10, false}, {50, false}, {90, false}, {50, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.percent) + (c.runAgain ? "%, then run again" : "%"));
    const test::ChildResult killed = test::RunChildUntil({work + "\\setup.exe", "/S", "/D=" + target}, [&] {
      return platform::FileExists(order[static_cast<std::size_t>(kFiles * c.percent / 100 - 1)]);
    });
    ASSERT_TRUE(killed.Killed) << "the installation ended before it could be killed: " << killed.Stderr;
    EXPECT_LT(written(), kFiles);
    std::printf("killed at %d%%: %d of %d files there\n", c.percent, written(), kFiles);
    if (c.runAgain) {
      const test::ChildResult again = test::RunChild({work + "\\setup.exe", "/S", "/D=" + target});
      ASSERT_EQ(again.ExitCode, 0) << again.Stderr;
      EXPECT_EQ(written(), kFiles);
      EXPECT_TRUE(platform::FileExists(target + "\\docs\\manual.txt"));
    }
    ASSERT_TRUE(platform::FileExists(uninstaller));
    const test::ChildResult removed = test::RunChild({uninstaller, "/S"});
    ASSERT_EQ(removed.ExitCode, 0) << removed.Stderr;
    EXPECT_TRUE(WaitUntilGone(uninstaller));
    EXPECT_TRUE(WaitUntilFolderGone(target)) << "nothing is left in the installation folder";
    EXPECT_EQ(Value(platform::RegRoot::CurrentUser, registryKey, "InstallPath"), "<no key>");
    EXPECT_EQ(Value(platform::RegRoot::LocalMachine, UninstallKey(), "DisplayName"), "<no key>");
  }
}

// A file name of every printable character Windows allows in one, at the end
// of a path one short of the 260-character limit, installs and goes again.
TEST_F(Install, EveryAllowedCharacterAtTheEndOfTheLongestPath) {
  // The printable ASCII characters missing here besides letters and digits are those Windows
  // forbids in a file name. The blank and the dot stand inside the name, since Windows drops them
  // at its end.
  AnsiString name = "a !#$%&'()+,-.;=@[]^_`{}~";
  for (int c = 0xA0; c <= 0xFF; c += 5) name += static_cast<char>(c);  // code page 1252
  name += ".txt";
  test::MakeFolders(work + "\\src\\odd");
  test::WriteWholeFile(work + "\\src\\odd\\" + name, test::TextBytes("odd"));
  BuildSetup("file ..\\src\\odd\\\n");
  // The limit of 260 counts the terminating zero, which leaves 259. The name has 25 + 20 + 4 = 49
  // characters and the separator one, so the folder gets 209.
  const std::size_t folderLength = 259 - 1 - name.size();
  // The lengths are unsigned. With a longer temporary path the subtraction below would wrap round
  // to a huge count, so the test stops here instead.
  ASSERT_GT(folderLength, work.size() + 2);
  const AnsiString deep = work + "\\" + AnsiString(folderLength - work.size() - 1, 'd');
  ASSERT_EQ((deep + "\\" + name).size(), 259u);
  const test::ChildResult installed = test::RunChild({work + "\\setup.exe", "/S", "/D=" + deep});
  ASSERT_EQ(installed.ExitCode, 0) << installed.Stderr;
  EXPECT_EQ(test::ReadWholeFile(deep + "\\" + name), test::TextBytes("odd"));
  const test::ChildResult removed = test::RunChild({deep + "\\Demo_Uninstall.exe", "/S"});
  ASSERT_EQ(removed.ExitCode, 0) << removed.Stderr;
  EXPECT_TRUE(WaitUntilGone(deep + "\\Demo_Uninstall.exe"));
  EXPECT_FALSE(platform::FolderExists(deep));
}

// Files that lie beyond the 260 characters of the plain path form install
// and go again. (The uninstaller itself must stay within them: no program
// starts from a longer path.)
TEST_F(Install, PathsBeyondTheOldLimit) {
  const AnsiString inner = "\\" + AnsiString(100, 'n') + "\\" + AnsiString(50, 'f') + ".txt";
  test::MakeFolders(work + "\\src\\long\\" + AnsiString(100, 'n'));
  test::WriteWholeFile(work + "\\src\\long" + inner, test::TextBytes("far"));
  BuildSetup("file ..\\src\\long\\\n");
  ASSERT_LT(work.size(), 180u);
  const AnsiString deep = work + "\\" + AnsiString(200 - work.size() - 1, 'd');
  ASSERT_GT((deep + inner).size(), 350u);
  const test::ChildResult installed = test::RunChild({work + "\\setup.exe", "/S", "/D=" + deep});
  ASSERT_EQ(installed.ExitCode, 0) << installed.Stderr;
  EXPECT_EQ(test::TextOf(test::ReadWholeFile(deep + inner)), "far");
  const test::ChildResult removed = test::RunChild({deep + "\\Demo_Uninstall.exe", "/S"});
  ASSERT_EQ(removed.ExitCode, 0) << removed.Stderr;
  EXPECT_TRUE(WaitUntilGone(deep + "\\Demo_Uninstall.exe"));
  // The finaliser takes the folder a moment after the uninstaller.
  EXPECT_TRUE(WaitUntilFolderGone(deep));
}

// The archive's table holds 65535 entries, the setup's own among them: one
// file more is refused when building, and a product that fills the table
// installs and uninstalls without a trace.
TEST_F(Install, AFullArchiveTableInstallsAndGoes) {
  BuildSetup("file ..\\src\\extra\\manual.txt\n");
  std::size_t ownEntries = 0;
  {
    archive::TPak pak(work + "\\setup.exe");
    ownEntries = static_cast<std::size_t>(pak.FileCount()) - 1;
  }
  const std::size_t files = archive::kMaxPakEntries - ownEntries;
  for (int folder = 0; folder < 256; ++folder)
    test::MakeFolders(work + "\\src\\full\\d" + std::to_string(folder));
  const auto fileName = [](std::size_t i) {
    return "\\d" + std::to_string(i % 256) + "\\f" + std::to_string(i) + ".txt";
  };
  for (std::size_t i = 0; i <= files; ++i)  // one more than fits, taken away below
    test::WriteWholeFile(work + "\\src\\full" + fileName(i), Buffer{static_cast<std::uint8_t>('a' + i % 26)});

  const std::string script = "file ..\\src\\full\\\n";
  const test::ChildResult refused = Build(script, "over.exe");
  EXPECT_EQ(refused.ExitCode, 1);
  EXPECT_NE(refused.Stderr.find("a setup holds at most 65535 entries"), std::string::npos) << refused.Stderr;
  EXPECT_NE(refused.Stderr.find("(" + std::to_string(files + 1) + " files to install"), std::string::npos)
      << refused.Stderr;
  EXPECT_FALSE(platform::FileExists(work + "\\over.exe"));

  ASSERT_TRUE(platform::RemoveFile(work + "\\src\\full" + fileName(files)));
  BuildSetup(script);
  {
    archive::TPak pak(work + "\\setup.exe");
    ASSERT_EQ(pak.FileCount(), 65535);
  }
  constexpr unsigned kLong = 600000;  // as for building
  const test::ChildResult installed = test::RunChild({work + "\\setup.exe", "/S", "/D=" + target}, kLong);
  ASSERT_EQ(installed.ExitCode, 0) << installed.Stderr;
  for (std::size_t i : {std::size_t{0}, files / 2, files - 1})
    EXPECT_EQ(test::ReadWholeFile(target + fileName(i)), Buffer{static_cast<std::uint8_t>('a' + i % 26)});
  std::size_t there = 0;
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(test::NativePath(target), ec), end; !ec && it != end;
       it.increment(ec))
    there += it->is_regular_file();
  EXPECT_EQ(there, files + 2);  // and the log and the uninstaller

  const test::ChildResult removed = test::RunChild({target + "\\Demo_Uninstall.exe", "/S"}, kLong);
  ASSERT_EQ(removed.ExitCode, 0) << removed.Stderr;
  EXPECT_TRUE(WaitUntilGone(target + "\\Demo_Uninstall.exe"));
  EXPECT_FALSE(platform::FolderExists(target));
}

// A product that mixes content that packs with content that does not, and
// carries the same files more than once (a folder twice, an asset in two
// folders, a large file whose middle does not pack): the identical files are
// stored once, and everything installs byte for byte and goes again.
TEST_F(Install, MixedAndRepeatedFilesInstallWhole) {
  std::vector<std::pair<AnsiString, Buffer>> files;
  Buffer text;
  for (std::uint32_t i = 0; text.size() < 3 << 20; ++i) {
    const std::string line = "line " + std::to_string(i * 7919 % 100003) + " of the manual\r\n";
    text.insert(text.end(), line.begin(), line.end());
  }
  const auto textPart = [&](std::size_t from, std::size_t size) {
    return Buffer(text.begin() + static_cast<std::ptrdiff_t>(from),
                  text.begin() + static_cast<std::ptrdiff_t>(from + size));
  };
  for (int i = 0; i < 6; ++i) {
    files.push_back({"docs\\page" + std::to_string(i) + ".txt", textPart(1000 * i, 70000 + 100 * i)});
    files.push_back({"media\\clip" + std::to_string(i) + ".ogg", test::NoiseBytes(50000 + i, 30 + i)});
  }
  Buffer large = textPart(0, 1 << 20);
  const Buffer noise = test::NoiseBytes(1 << 20, 7), tail = textPart(1 << 20, 1 << 20);
  large.insert(large.end(), noise.begin(), noise.end());
  large.insert(large.end(), tail.begin(), tail.end());
  files.push_back({"data\\level.pak", large});
  for (int i = 0; i < 6; ++i)
    files.push_back({"docs again\\page" + std::to_string(i) + ".txt", files[2 * i].second});
  files.push_back({"levels\\level.pak", large});
  files.push_back({"menu\\clip2.ogg", files[5].second});
  for (const auto& [name, content] : files) {
    const AnsiString path = work + "\\src\\mixed\\" + name;
    test::MakeFolders(path.substr(0, path.rfind('\\')));
    test::WriteWholeFile(path, content);
  }
  BuildSetup("file ..\\src\\mixed\\\n");
  {
    archive::TPak pak(work + "\\setup.exe");
    ASSERT_TRUE(pak.IsArchive());
    std::set<std::pair<std::uint32_t, std::uint32_t>> places;
    int stored = 0;
    for (const archive::TPakFile& entry : pak.Entries())
      if (entry.Group != 0 && entry.OrigSize > 0)
        stored += places.insert({entry.Block, entry.BlockOffset}).second;
    EXPECT_EQ(stored, 13) << "each file that comes twice is stored once";
    EXPECT_TRUE(std::any_of(pak.Blocks().begin(), pak.Blocks().end(), [](const archive::TPakBlock& b) {
      return b.Method == archive::BlockMethod::Raw;
    }));
  }
  const test::ChildResult installed = test::RunChild({work + "\\setup.exe", "/S", "/D=" + target});
  ASSERT_EQ(installed.ExitCode, 0) << installed.Stderr;
  for (const auto& [name, content] : files)
    EXPECT_EQ(test::ReadWholeFile(target + "\\" + name), content) << name;

  const test::ChildResult removed = test::RunChild({target + "\\Demo_Uninstall.exe", "/S"});
  ASSERT_EQ(removed.ExitCode, 0) << removed.Stderr;
  EXPECT_TRUE(WaitUntilGone(target + "\\Demo_Uninstall.exe"));
  EXPECT_FALSE(platform::FolderExists(target));
}

// A setup for one user: installed where that user keeps programs, registered
// and its registry values under HKEY_CURRENT_USER, nothing in the machine's
// folders or keys, and uninstalled without a trace; a folder all users share
// is refused before anything is written.
TEST_F(Install, ASetupForOneUserWritesOnlyWhereThatUserMay) {
  BuildSetup("privileges user\ninstalldirregkey HKLM " + registryKey +
             " InstallPath\nfile ..\\src\\payload\\\nwriteregstr HKLM " + registryKey +
             " InstallPath \"$INSTDIR\"\nwriteregstr HKLM " + registryKey + " Programs \"$PROGRAMFILES\"\n" +
             "writeregstr_url " + id + " \"$INSTDIR\\readme.txt\" \"$INSTDIR\\game.exe\" \"%1\"\n");
  const AnsiString setup = work + "\\setup.exe";
  const Buffer image = test::ReadWholeFile(setup);
  if (image.size() > 2 && image[0] == 'M' && image[1] == 'Z') {  // the Windows stub: no elevation asked
    const std::string text(image.begin(), image.end());
    EXPECT_NE(text.find("level=\"asInvoker\""), std::string::npos);
    EXPECT_EQ(text.find("requireAdministrator"), std::string::npos);
  }
  using platform::SpecialFolder;
  const AnsiString programFiles = platform::SpecialFolderPath(SpecialFolder::ProgramFiles);
  const test::ChildResult refused = test::RunChild({setup, "/S", "/D=" + programFiles + "\\QvpTest " + id});
  EXPECT_EQ(refused.ExitCode, 2);
  EXPECT_NE(refused.Stderr.find("lies in a folder all users share"), std::string::npos) << refused.Stderr;
  EXPECT_FALSE(platform::FolderExists(programFiles + "\\QvpTest " + id));

  // $PROGRAMFILES is the user's own program folder.
  const AnsiString programs = platform::SpecialFolderPath(SpecialFolder::LocalAppData) + "\\Programs";
  const AnsiString home = programs + "\\QvpTest " + id;
  const test::ChildResult installed = test::RunChild({setup, "/S", "/D=" + home});
  ASSERT_EQ(installed.ExitCode, 0) << installed.Stderr;
  EXPECT_TRUE(platform::FileExists(home + "\\readme.txt"));
  using platform::RegRoot;
  EXPECT_EQ(Value(RegRoot::CurrentUser, registryKey, "Programs"), programs + "\\");
  EXPECT_EQ(Value(RegRoot::CurrentUser, registryKey, "InstallPath"), home);
  // Installed again, the folder comes from where the first run wrote it, the user's keys.
  const test::ChildResult again = test::RunChild({setup, "/S"});
  ASSERT_EQ(again.ExitCode, 0) << again.Stderr;
  EXPECT_FALSE(platform::FolderExists(programs + "\\QvpTest")) << "the script's default, not the folder read";
  EXPECT_FALSE(platform::FolderExists(programFiles + "\\QvpTest"));
  EXPECT_EQ(Value(RegRoot::CurrentUser, registryKey, "InstallPath"), home);
  EXPECT_EQ(Value(RegRoot::LocalMachine, registryKey, "InstallPath"), "<no key>");
  const AnsiString classes = "Software\\Classes\\" + id;
  EXPECT_EQ(Value(RegRoot::CurrentUser, classes, ""), "URL:" + id + " Protocol");
  EXPECT_EQ(Value(RegRoot::LocalMachine, classes, ""), "<no key>");
  EXPECT_EQ(Value(RegRoot::CurrentUser, UninstallKey(), "DisplayName"), shortName);
  EXPECT_EQ(Value(RegRoot::LocalMachine, UninstallKey(), "DisplayName"), "<no key>");

  const test::ChildResult removed = test::RunChild({home + "\\Demo_Uninstall.exe", "/S"});
  ASSERT_EQ(removed.ExitCode, 0) << removed.Stderr;
  EXPECT_TRUE(WaitUntilGone(home + "\\Demo_Uninstall.exe"));
  EXPECT_TRUE(WaitUntilFolderGone(home));
  // Installed twice: the second run found the keys there, and carried the
  // first run's record of making them, so they go too.
  EXPECT_EQ(Value(RegRoot::CurrentUser, registryKey, "InstallPath"), "<no key>");
  EXPECT_EQ(Value(RegRoot::CurrentUser, classes, ""), "<no key>");
  EXPECT_EQ(Value(RegRoot::CurrentUser, UninstallKey(), "DisplayName"), "<no key>");
  platform::DeleteRegistryKey(RegRoot::CurrentUser, UninstallKey());
  platform::DeleteRegistryKey(RegRoot::CurrentUser, classes);
  test::RemoveTree(home);
}

// /SILENT: the run's own window without a page to walk, which closes by
// itself, with the exit codes of /S; the uninstaller takes it as well.
TEST_F(Install, SilentRunsShowOnlyTheRunAndEndWithTheExitCode) {
  BuildSetup("file ..\\src\\payload\\\n");
  const test::ChildResult installed = test::RunChild({work + "\\setup.exe", "/SILENT", "/D=" + target});
  ASSERT_EQ(installed.ExitCode, 0) << installed.Stderr;
  EXPECT_TRUE(platform::FileExists(target + "\\readme.txt"));
  const test::ChildResult removed = test::RunChild({target + "\\Demo_Uninstall.exe", "/SILENT", "/NOCANCEL"});
  ASSERT_EQ(removed.ExitCode, 0) << removed.Stderr;
  EXPECT_TRUE(WaitUntilGone(target + "\\Demo_Uninstall.exe"));
  EXPECT_TRUE(WaitUntilFolderGone(target));

  BuildSetup("file ..\\src\\payload\\\nfailure\n", "failing.exe");
  const test::ChildResult failed = test::RunChild({work + "\\failing.exe", "/SILENT", "/D=" + target});
  EXPECT_EQ(failed.ExitCode, 1) << failed.Stderr;
  const test::ChildResult refused = test::RunChild({work + "\\failing.exe", "/SILENT", "/D=C:\\"});
  EXPECT_EQ(refused.ExitCode, 2) << "the root of a drive is refused before the window: " << refused.Stderr;
}

// deleteregkey takes a key of the product's own with all in it; the keys the
// installation made go at the uninstallation once empty, and one that holds
// what someone else put there since stays.
TEST_F(Install, RegistryKeysTheProductMadeGoWhenEmpty) {
  using platform::RegRoot;
  {
    auto old = platform::RegistryKey::Open(RegRoot::CurrentUser, registryKey + "\\Old\\Deeper",
                                           platform::KeyAccess::Create);
    ASSERT_TRUE(old && old->WriteString("Left", "by version 1"));
  }
  BuildSetup("file ..\\src\\payload\\\ndeleteregkey HKCU " + registryKey + "\\Old\nwriteregstr HKCU " +
             registryKey + "\\Settings\\Video Mode full\nwriteregstr HKCU " + registryKey +
             "\\Settings\\Audio Volume 7\n");
  const test::ChildResult installed = test::RunChild({work + "\\setup.exe", "/S", "/D=" + target});
  ASSERT_EQ(installed.ExitCode, 0) << installed.Stderr;
  EXPECT_FALSE(platform::RegistryKeyExists(RegRoot::CurrentUser, registryKey + "\\Old"));
  EXPECT_EQ(Value(RegRoot::CurrentUser, registryKey + "\\Settings\\Video", "Mode"), "full");
  {
    auto mine = platform::RegistryKey::Open(RegRoot::CurrentUser, registryKey, platform::KeyAccess::Write);
    ASSERT_TRUE(mine && mine->WriteString("Player", "written by the game"));
  }
  const test::ChildResult removed = test::RunChild({target + "\\Demo_Uninstall.exe", "/S"});
  ASSERT_EQ(removed.ExitCode, 0) << removed.Stderr;
  EXPECT_FALSE(platform::RegistryKeyExists(RegRoot::CurrentUser, registryKey + "\\Settings"));
  EXPECT_EQ(Value(RegRoot::CurrentUser, registryKey, "Player"), "written by the game");
  EXPECT_TRUE(WaitUntilGone(target + "\\Demo_Uninstall.exe"));

  // A key that is not the product's own is refused before anything is built.
  for (const char* key : {"Software", "Software\\Microsoft\\Windows", "Software\\Classes\\.sav"}) {
    const test::ChildResult refused = Build(std::string("deleteregkey HKCU ") + key + "\n", "refused.exe");
    EXPECT_EQ(refused.ExitCode, 1) << key;
    EXPECT_NE(refused.Stderr.find(std::string("error: deleteregkey HKCU ") + key), std::string::npos)
        << refused.Stderr;
  }
}

#ifdef _WIN32
// Each path variable names its folder as the system's own environment names
// it, for an administrator's setup and for one user's, which gets the user's
// own folder for each one all users share.
TEST_F(Install, EachPathVariableNamesItsFolderForEitherPrivileges) {
  auto env = [](const char* name) {
    const char* value = std::getenv(name);
    return AnsiString(value ? value : "");
  };
  const AnsiString local = env("LOCALAPPDATA"), roaming = env("APPDATA"), data = env("ProgramData");
  const AnsiString profile = env("USERPROFILE"), shared = env("PUBLIC"), windows = env("windir");
  const AnsiString startMenu = "\\Microsoft\\Windows\\Start Menu\\Programs", own = local + "\\Programs";
  const struct {
    const char* name;
    AnsiString admin, user;
  } variables[] = {
      {"PROGRAMFILES", env("ProgramFiles"), own},
      {"PROGRAMFILES32", env("ProgramFiles(x86)"), own},
      {"PROGRAMFILES64", env("ProgramW6432"), own},
      {"COMMONFILES", env("CommonProgramFiles"), own + "\\Common"},
      {"COMMONFILES32", env("CommonProgramFiles(x86)"), own + "\\Common"},
      {"COMMONFILES64", env("CommonProgramW6432"), own + "\\Common"},
      {"SMPROGRAMS", roaming + startMenu, roaming + startMenu},
      {"COMMONSMPROGRAMS", data + startMenu, roaming + startMenu},
      {"DESKTOP", profile + "\\Desktop", profile + "\\Desktop"},
      {"COMMONDESKTOP", shared + "\\Desktop", profile + "\\Desktop"},
      {"APPDATA", roaming, roaming},
      {"LOCALAPPDATA", local, local},
      {"COMMONAPPDATA", data, local},
      {"DOCUMENTS", profile + "\\Documents", profile + "\\Documents"},
      {"COMMONDOCUMENTS", shared + "\\Documents", profile + "\\Documents"},
      {"TEMP", env("TEMP"), env("TEMP")},
      {"WINDIR", windows, windows},
      {"SYSDIR", windows + "\\system32", windows + "\\system32"},
  };
  std::string lines;
  for (const auto& v : variables)
    lines += "writeregstr HKCU " + registryKey + " " + v.name + " \"$" + v.name + "\"\n";
  for (const bool forOneUser : {false, true}) {
    SCOPED_TRACE(forOneUser ? "privileges user" : "privileges admin");
    BuildSetup(std::string(forOneUser ? "privileges user\n" : "") + lines);
    const test::ChildResult installed = test::RunChild({work + "\\setup.exe", "/S", "/D=" + target});
    ASSERT_EQ(installed.ExitCode, 0) << installed.Stderr;
    for (const auto& v : variables) {
      const AnsiString expected = (forOneUser ? v.user : v.admin) + "\\";
      ASSERT_GT(expected.size(), 1u) << v.name << ": the environment names no such folder";
      EXPECT_EQ(AsciiLowerCase(Value(platform::RegRoot::CurrentUser, registryKey, v.name)),
                AsciiLowerCase(expected))
          << "$" << v.name;
    }
    platform::DeleteRegistryKey(platform::RegRoot::CurrentUser, registryKey);
  }
  platform::DeleteRegistryKey(platform::RegRoot::CurrentUser, UninstallKey());
}
#endif

// An administrator's setup with "shortcuts allusers" puts its Start menu
// entry where every user sees it, and its uninstaller takes it away again.
TEST_F(Install, ShortcutsForAllUsersGoToTheSharedStartMenu) {
  BuildSetup("shortcuts allusers\nfile ..\\src\\payload\\\ncreateshortcut \"$SMPROGRAMS\\" + id +
             "\\Read me.lnk\" \"$INSTDIR\\readme.txt\" \"\"\n");
  using platform::SpecialFolder;
  const AnsiString shared = platform::SpecialFolderPath(SpecialFolder::CommonPrograms) + "\\" + id;
  const AnsiString mine = platform::SpecialFolderPath(SpecialFolder::Programs) + "\\" + id;
  const test::ChildResult installed = test::RunChild({work + "\\setup.exe", "/S", "/D=" + target});
  ASSERT_EQ(installed.ExitCode, 0) << installed.Stderr;
  EXPECT_TRUE(platform::FileExists(shared + "\\Read me.lnk"));
  EXPECT_FALSE(platform::FolderExists(mine));
  const test::ChildResult removed = test::RunChild({target + "\\Demo_Uninstall.exe", "/S"});
  ASSERT_EQ(removed.ExitCode, 0) << removed.Stderr;
  EXPECT_FALSE(platform::FileExists(shared + "\\Read me.lnk"));
  EXPECT_FALSE(platform::FolderExists(shared));
  EXPECT_TRUE(WaitUntilGone(target + "\\Demo_Uninstall.exe"));
}

// A signed setup carries the uninstaller made when it was built; installed
// byte for byte, it finds its folder by where it lies, whether the folder was
// given with a closing backslash (as the wizard keeps it) or without.
TEST_F(Install, TheUninstallerMadeAtBuildTimeUninstallsFromItsOwnFolder) {
#ifdef _WIN32
  const AnsiString sign = "rem {}";  // the signing itself is tested with a real certificate elsewhere
#else
  const AnsiString sign = "true {}";
#endif
  const test::ChildResult built = Build("file ..\\src\\payload\\\n", "setup.exe", {"--sign", sign});
  ASSERT_EQ(built.ExitCode, 0) << built.Stderr;
  std::optional<Buffer> program;
  {
    archive::TPak pak(work + "\\setup.exe");
    std::uint32_t size = 0;
    program = pak.ExtractByName("UNINSTALLER.EXE", 0, size);
  }
  ASSERT_TRUE(program) << "the setup carries its uninstaller";
  // No blank in the folder: a quoted argument ending in a backslash would read as an escaped quote.
  const AnsiString plain = work + "\\Target";
  for (const AnsiString& folder : {plain, plain + "\\"}) {
    SCOPED_TRACE(folder);
    const test::ChildResult installed = test::RunChild({work + "\\setup.exe", "/S", "/D=" + folder});
    ASSERT_EQ(installed.ExitCode, 0) << installed.Stderr;
    const AnsiString uninstaller = plain + "\\Demo_Uninstall.exe";
    EXPECT_TRUE(test::ReadWholeFile(uninstaller) == *program) << "written as it was built";
    const test::ChildResult removed = test::RunChild({uninstaller, "/S"});
    ASSERT_EQ(removed.ExitCode, 0) << removed.Stderr;
    EXPECT_TRUE(WaitUntilGone(uninstaller));
    EXPECT_FALSE(platform::FolderExists(plain)) << "everything installed is gone";
  }
}

// The folder given with its closing backslash or without, by /D= or by the
// registry value a setup looks up: the same install log, byte for byte, and
// the same registration and uninstaller.
TEST_F(Install, AFolderWithOrWithoutItsClosingBackslashInstallsTheSame) {
  BuildSetup("installdirregkey HKCU " + registryKey + " Folder\nfile ..\\src\\payload\\\nwriteregstr HKCU " +
             registryKey + " InstallPath \"$INSTDIR\"\n");
  // No blank in the folder: a quoted argument ending in a backslash would read as an escaped quote.
  const AnsiString plain = work + "\\Target";
  const AnsiString uninstaller = plain + "\\Demo_Uninstall.exe";
  struct Case {
    const char* how;
    AnsiString folder;
    bool switched;  // /D=, or else the registry value
  };
  const Case cases[] = {{"/D=", plain, true},
                        {"/D= with a backslash", plain + "\\", true},
                        {"registry", plain, false},
                        {"registry with a backslash", plain + "\\", false}};
  std::optional<Buffer> firstLog;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    {
      auto key = platform::RegistryKey::Open(platform::RegRoot::CurrentUser, registryKey,
                                             platform::KeyAccess::Create);
      ASSERT_TRUE(key);
      ASSERT_TRUE(key->WriteString("Folder", c.switched ? work + "\\Elsewhere" : c.folder));
    }
    std::vector<AnsiString> args = {work + "\\setup.exe", "/S"};
    if (c.switched) args.push_back("/D=" + c.folder);
    const test::ChildResult installed = test::RunChild(args);
    ASSERT_EQ(installed.ExitCode, 0) << installed.Stderr;
    EXPECT_FALSE(platform::FolderExists(work + "\\Elsewhere"));
    const Buffer log = test::ReadWholeFile(plain + "\\Demo_install.log");
    if (!firstLog) firstLog = log;
    EXPECT_TRUE(log == *firstLog) << "the install log as the first run wrote it";
    uninstall::TUninstallList list;
    list.DecodeLog(log, plain + "\\Demo_install.log");
    EXPECT_TRUE(list.HasFile("$INSTDIR\\readme.txt"));
    using platform::RegRoot;
    EXPECT_EQ(Value(RegRoot::CurrentUser, registryKey, "InstallPath"), plain);
    EXPECT_EQ(Value(RegRoot::LocalMachine, UninstallKey(), "InstallLocation"), plain);
    EXPECT_EQ(Value(RegRoot::LocalMachine, UninstallKey(), "UninstallString"), "\"" + uninstaller + "\"");
    {
      archive::TPak pak(uninstaller);
      std::uint32_t size = 0;
      const auto info = pak.ExtractByName("SetupInfo", 0, size);
      ASSERT_TRUE(info);
      EXPECT_EQ(Decoded(archive::DecodeSetupInfo, info->data(), size, "Record").InstallDir, plain);
    }
    const test::ChildResult removed = test::RunChild({uninstaller, "/S"});
    ASSERT_EQ(removed.ExitCode, 0) << removed.Stderr;
    EXPECT_TRUE(WaitUntilGone(uninstaller));
    for (int i = 0; i < 50 && platform::FolderExists(plain); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(platform::FolderExists(plain)) << "everything installed is gone";
  }
}

// A product of a few hundred MB in data files of 50 MB beside the setup:
// installed whole, and refused with its message, nothing written, for each
// data file that is not as it was built.
// A data file verified at start-up is held until the run ends: no other
// program can write, rename or remove it meanwhile.
TEST_F(Install, DataFilesAreHeldAgainstChangeWhileTheSetupRuns) {
  test::MakeFolders(work + "\\src\\noise");
  test::WriteWholeFile(work + "\\src\\noise\\noise.dat", test::NoiseBytes(8'000'000, 7));
  const auto length = [](const AnsiString& file) {
    return std::filesystem::file_size(test::NativePath(file));
  };
  // Room for what the setup needs to start, not for the noise.
  const std::uint64_t limit = length(test::StubPath()) + length(test::FinaliserPath()) + 2'000'000;
  const test::ChildResult built = Build("file ..\\src\\noise\\\nexecute \"" QVP_TEST_SLEEPER "\" 3000\n",
                                        "setup.exe", {"--data-file-size", std::to_string(limit)});
  ASSERT_EQ(built.ExitCode, 0) << built.Stderr;
  const AnsiString dataFile = archive::DataFilePath(work + "\\setup.exe", 1);
  ASSERT_TRUE(platform::FileExists(dataFile));
  bool tried = false, written = false, removed = false;
  const test::ChildResult installed = test::RunChildUntil({work + "\\setup.exe", "/S", "/D=" + target}, [&] {
    if (!tried && platform::FileExists(target + "\\noise.dat")) {
      tried = true;
      written = platform::File::Open(dataFile, platform::FileAccess::ReadWrite, platform::FileShare::Shared,
                                     platform::FileCreation::OpenExisting)
                    .has_value();
#ifdef _WIN32  // the host's locks do not keep a name from going
      removed = platform::RemoveFile(dataFile);
#endif
    }
    return false;
  });
  EXPECT_EQ(installed.ExitCode, 0) << installed.Stderr;
  ASSERT_TRUE(tried) << "the run never got to its files";
  EXPECT_FALSE(written) << "another program could open the data file for writing";
  EXPECT_FALSE(removed) << "another program could remove the data file";
  EXPECT_TRUE(platform::File::Open(dataFile, platform::FileAccess::ReadWrite, platform::FileShare::Shared,
                                   platform::FileCreation::OpenExisting))
      << "let go once the run has ended";
}

#ifndef _WIN32
// Windows keeps a held data file from being written (the test above); the
// host's locks do not, so here another program changes a block of it after
// start-up verified it, its CRCs kept right. The file being extracted from
// it is refused as it is read and never put in place, and the run ends as
// with a damaged setup file.
TEST_F(Install, ABlockChangedAfterVerificationIsNeverInstalled) {
  test::MakeFolders(work + "\\src\\noise");
  test::MakeFolders(work + "\\src\\first");
  test::WriteWholeFile(work + "\\src\\noise\\noise.dat", test::NoiseBytes(8'000'000, 7));
  test::WriteWholeFile(work + "\\src\\first\\first.txt", test::TextBytes("extracted before the change"));
  const auto length = [](const AnsiString& file) {
    return std::filesystem::file_size(test::NativePath(file));
  };
  const std::uint64_t limit = length(test::StubPath()) + length(test::FinaliserPath()) + 2'000'000;
  const test::ChildResult built =
      Build("file ..\\src\\first\\\nexecute \"" QVP_TEST_SLEEPER "\" 3000\nfile ..\\src\\noise\\\n",
            "setup.exe", {"--data-file-size", std::to_string(limit)});
  ASSERT_EQ(built.ExitCode, 0) << built.Stderr;
  const AnsiString dataFile = archive::DataFilePath(work + "\\setup.exe", 1);
  ASSERT_TRUE(platform::FileExists(dataFile));
  Buffer changed = test::ReadWholeFile(dataFile);
  test::ChangeKeepingCrc(&changed[changed.size() / 2], 64);
  bool written = false;
  const test::ChildResult installed = test::RunChildUntil({work + "\\setup.exe", "/S", "/D=" + target}, [&] {
    if (!written && platform::FileExists(target + "\\first.txt")) {
      // Past the platform layer, in place, as another program would write.
      std::fstream out(test::NativePath(dataFile), std::ios::in | std::ios::out | std::ios::binary);
      out.write(reinterpret_cast<const char*>(changed.data()), static_cast<std::streamsize>(changed.size()));
      written = out.good();
    }
    return false;
  });
  ASSERT_TRUE(written) << "the run never got to its first file";
  EXPECT_EQ(installed.ExitCode, 2) << installed.Stderr;
  EXPECT_NE(installed.Stderr.find("cannot extract noise.dat"), std::string::npos) << installed.Stderr;
  EXPECT_FALSE(platform::FileExists(target + "\\noise.dat")) << "the changed file was put in place";
}
#endif

TEST_F(Install, DataFilesBesideTheSetupInstallAndEachBadOneIsRefusedByName) {
  test::MakeFolders(work + "\\src\\big");
  // Noise does not pack: the setup is as large as the product.
  const std::vector<std::pair<AnsiString, std::size_t>> files = {
      {"a.dat", 70'000'000}, {"b.dat", 90'000'000}, {"c.dat", 40'000'000}, {"small.txt", 100}};
  for (std::size_t i = 0; i < files.size(); ++i)
    test::WriteWholeFile(work + "\\src\\big\\" + files[i].first,
                         test::NoiseBytes(files[i].second, static_cast<std::uint32_t>(i)));
  const auto length = [](const AnsiString& file) {
    return std::filesystem::file_size(test::NativePath(file));
  };
  // 50 MB, or what the stub and the finaliser need with room to spare (a sanitizer build's are large).
  const std::uint64_t limit = std::max<std::uint64_t>(
      50'000'000, length(test::StubPath()) + length(test::FinaliserPath()) + 2'000'000);
  const std::vector<AnsiString> limitArgs = {"--data-file-size", std::to_string(limit)};
  const test::ChildResult built = Build("file ..\\src\\big\\\n", "setup.exe", limitArgs);
  ASSERT_EQ(built.ExitCode, 0) << built.Stderr;
  const AnsiString setup = work + "\\setup.exe";
  const auto dataFile = [&](unsigned n) { return archive::DataFilePath(setup, n); };
  unsigned count = 0;
  while (platform::FileExists(dataFile(count + 1))) ++count;
  EXPECT_GE(count, 3u);
  EXPECT_LE(length(setup), limit);
  for (unsigned n = 1; n <= count; ++n) EXPECT_LE(length(dataFile(n)), limit) << n;
  const test::ChildResult checked = test::RunChild({test::BuilderPath(), "--check", test::NativePath(setup)});
  EXPECT_EQ(checked.ExitCode, 0) << checked.Stderr;

  constexpr unsigned kLong = 600000;
  const test::ChildResult installed = test::RunChild({setup, "/S", "/D=" + target}, kLong);
  ASSERT_EQ(installed.ExitCode, 0) << installed.Stderr;
  for (std::size_t i = 0; i < files.size(); ++i)
    EXPECT_TRUE(test::ReadWholeFile(target + "\\" + files[i].first) ==
                test::NoiseBytes(files[i].second, static_cast<std::uint32_t>(i)))
        << files[i].first;
  // The uninstaller carries no data file, nor anything of the product.
  {
    archive::TPak uninstaller(target + "\\Demo_Uninstall.exe");
    ASSERT_TRUE(uninstaller.IsArchive());
    EXPECT_EQ(uninstaller.DataFileCount(), 0u);
    EXPECT_EQ(uninstaller.CountGroupedEntries(), 0);
    // Its own pages, languages and finaliser (a sanitizer build's is large), not 200 MB of product.
    EXPECT_LT(length(target + "\\Demo_Uninstall.exe") - uninstaller.Header().ArchiveStart,
              length(test::FinaliserPath()) + 1'000'000u);
  }
  const test::ChildResult removed = test::RunChild({target + "\\Demo_Uninstall.exe", "/S"}, kLong);
  ASSERT_EQ(removed.ExitCode, 0) << removed.Stderr;
  EXPECT_TRUE(WaitUntilGone(target + "\\Demo_Uninstall.exe"));

  // Another build of the product, one file changed: its data files look like ours.
  test::WriteWholeFile(work + "\\src\\big\\small.txt", test::TextBytes("changed"));
  ASSERT_EQ(Build("file ..\\src\\big\\\n", "other.exe", limitArgs).ExitCode, 0);
  struct Case {
    const char* what;
    unsigned dataFile;
    std::function<void(Buffer&)> change;  // none: the file is missing
    const char* told;
  };
  const Case cases[] = {
      {"missing", 2, nullptr, "is missing"},
      {"one byte short", 3, [](Buffer& b) { b.pop_back(); }, "is incomplete"},
      {"a byte flipped", 2, [](Buffer& b) { b[b.size() / 2] ^= 0x10; }, "Verification Failed"},
      // Inside one block of noise, stored raw: every CRC over it stays right, its hash does not.
      {"forged, its CRCs kept", 2, [](Buffer& b) { test::ChangeKeepingCrc(&b[b.size() / 2], 64); },
       "Verification Failed"},
      {"another build's", 1,
       [&](Buffer& b) { b = test::ReadWholeFile(archive::DataFilePath(work + "\\other.exe", 1)); },
       "belongs to another setup"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const AnsiString file = dataFile(c.dataFile);
    const Buffer good = test::ReadWholeFile(file);
    if (c.change) {
      Buffer bad = good;
      c.change(bad);
      test::WriteWholeFile(file, bad);
    } else {
      ASSERT_TRUE(platform::RemoveFile(file));
    }
    const test::ChildResult refused = test::RunChild({setup, "/S", "/D=" + target}, kLong);
    EXPECT_EQ(refused.ExitCode, 2) << refused.Stderr;
    EXPECT_NE(refused.Stderr.find(c.told), std::string::npos) << refused.Stderr;
    EXPECT_NE(refused.Stderr.find(file), std::string::npos) << refused.Stderr;
    EXPECT_FALSE(platform::FolderExists(target)) << "nothing written";
    if (!c.change || c.told == std::string("Verification Failed")) {
      const test::ChildResult listed =
          test::RunChild({test::BuilderPath(), "--check", test::NativePath(setup)});
      EXPECT_EQ(listed.ExitCode, 1);
      const std::string named = file.substr(file.find_last_of('\\') + 1);  // --check names it natively
      EXPECT_NE(listed.Stderr.find(c.change ? "is damaged (in " : "is missing"), std::string::npos)
          << listed.Stderr;
      EXPECT_NE(listed.Stderr.find(named), std::string::npos) << listed.Stderr;
    }
    test::WriteWholeFile(file, good);
  }
}

// Noise of any length, a piece at a time: the same seed gives the same bytes.
class NoiseStream {
 public:
  // Seed 0 starts from 1 and not from 0. A state of 0 would stay 0 through all the shifts and give
  // nothing but zero bytes.
  explicit NoiseStream(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  // Writes eight bytes a step without looking at what is left, which is why the size has to be a
  // multiple of 8.
  void Fill(std::uint8_t* data, std::size_t size) {  // size a multiple of 8
    for (std::size_t i = 0; i < size; i += 8) {
      state_ ^= state_ << 13;
      state_ ^= state_ >> 7;
      state_ ^= state_ << 17;
      // Both halves are stored with the lowest byte first, so the stream does not depend on the
      // machine's byte order.
      StoreLE32(data + i, static_cast<std::uint32_t>(state_));
      StoreLE32(data + i + 4, static_cast<std::uint32_t>(state_ >> 32));
    }
  }

 private:
  // Carried on from one call of Fill to the next, so that pieces filled one after another make one
  // continuous stream.
  std::uint64_t state_;
};

// More than 4 GiB in one file, as games have: built into data files of the
// default size, verified at start-up and installed whole. A long test: it
// writes 13 GB and runs only with ./run test --long.
TEST_F(Install, AProductBeyond4GiBBuildsVerifiesAndInstalls) {
#ifdef _WIN32
  GTEST_SKIP() << "run on the host";
#endif
  if (!std::getenv("QVP_LONG_TESTS")) GTEST_SKIP() << "a long test: ./run test --long";
  constexpr std::uint64_t kSize = (4ull << 30) + (512ull << 20) + 8;  // past 4 GiB, and not in whole blocks
  constexpr std::size_t kChunk = 64u << 20;
  test::MakeFolders(work + "\\src\\huge");
  {
    std::FILE* out = std::fopen(test::NativePath(work + "\\src\\huge\\world.pak").c_str(), "wb");
    ASSERT_TRUE(out);
    NoiseStream noise(1);
    Buffer chunk(kChunk);
    for (std::uint64_t left = kSize; left > 0;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk));
      noise.Fill(chunk.data(), kChunk);
      ASSERT_EQ(std::fwrite(chunk.data(), 1, n, out), n);
      left -= n;
    }
    ASSERT_EQ(std::fclose(out), 0);
  }
  BuildSetup("file ..\\src\\huge\\\n");
  EXPECT_TRUE(platform::FileExists(archive::DataFilePath(work + "\\setup.exe", 2)));
  {
    archive::TPak pak(work + "\\setup.exe");
    ASSERT_TRUE(pak.IsArchive());
    EXPECT_EQ(pak.Entry(pak.FileCount() - 1)->OrigSize, kSize);
  }
  constexpr unsigned kLong = 1800000;
  const test::ChildResult installed = test::RunChild({work + "\\setup.exe", "/S", "/D=" + target}, kLong);
  ASSERT_EQ(installed.ExitCode, 0) << installed.Stderr;
  std::FILE* in = std::fopen(test::NativePath(target + "\\world.pak").c_str(), "rb");
  ASSERT_TRUE(in);
  NoiseStream noise(1);
  Buffer expected(kChunk), got(kChunk);
  std::uint64_t same = 0;
  for (std::size_t n; (n = std::fread(got.data(), 1, kChunk, in)) > 0; same += n) {
    noise.Fill(expected.data(), kChunk);
    if (!std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(n), expected.begin())) break;
  }
  std::fclose(in);
  EXPECT_EQ(same, kSize);
}

// /LANG= picks the language by name or number: the script sees it in
// $LANGUAGESELECTION and the uninstaller, told by the registration, speaks it
// too. A language the setup lacks ends the run before anything is written.
TEST_F(Install, LangChoosesTheLanguageAndTheUninstallerFollowsIt) {
  BuildSetup(
      "language German\nlanguage French\nlanguage Russian\nuninstalllanguage French\n"
      "file ..\\src\\extra\\manual.txt\n"
      "writeregstr HKCU " +
      registryKey + " Language \"$LANGUAGESELECTION\"\n");
  const auto text = [](const AnsiString& path) {
    const Buffer bytes = test::ReadWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
  };
  for (const char* unknown : {"/LANG=Klingon", "/LANG=0x0412", "/LANG=???"}) {
    SCOPED_TRACE(unknown);
    const test::ChildResult result = test::RunChild({work + "\\setup.exe", "/S", unknown, "/D=" + target});
    EXPECT_EQ(result.ExitCode, 2);
    EXPECT_NE(result.Stderr.find("names no language of this setup; it has English (1033), German (1031), "
                                 "French (1036), Russian (1049)"),
              std::string::npos)
        << result.Stderr;
    EXPECT_NE(result.Stderr.find("Usage: setup.exe"), std::string::npos) << result.Stderr;
    EXPECT_FALSE(platform::FolderExists(target)) << "nothing written";
    EXPECT_EQ(Value(platform::RegRoot::CurrentUser, registryKey, "Language"), "<no key>");
    EXPECT_EQ(Value(platform::RegRoot::LocalMachine, UninstallKey(), "DisplayName"), "<no key>");
  }

  const AnsiString installLog = work + "\\install-run.log", uninstallLog = work + "\\uninstall-run.log";
  const test::ChildResult installed =
      test::RunChild({work + "\\setup.exe", "/S", "/lang=FRENCH", "/LOG=" + installLog, "/D=" + target});
  ASSERT_EQ(installed.ExitCode, 0) << installed.Stderr;
  EXPECT_EQ(Value(platform::RegRoot::CurrentUser, registryKey, "Language"),
            "Fran\xE7"
            "ais");
  EXPECT_NE(text(installLog).find("Language: French (1036)"), std::string::npos) << text(installLog);
  {
    const auto key = platform::RegistryKey::Open(platform::RegRoot::LocalMachine, UninstallKey(),
                                                 platform::KeyAccess::Read);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->ReadInteger("Language"), 0x040Cu);
  }
  // The uninstaller has German first; the registration makes it French.
  const AnsiString uninstaller = target + "\\Demo_Uninstall.exe";
  const test::ChildResult removed = test::RunChild({uninstaller, "/S", "/LOG=" + uninstallLog});
  EXPECT_EQ(removed.ExitCode, 0) << removed.Stderr;
  EXPECT_NE(text(uninstallLog).find("Language: French (1036)"), std::string::npos) << text(uninstallLog);
  EXPECT_TRUE(WaitUntilGone(uninstaller));

  // A language's own name outside the system's code page reaches the registry whole, and the run log.
  const AnsiString russianLog = work + "\\russian-run.log";
  const test::ChildResult russian =
      test::RunChild({work + "\\setup.exe", "/S", "/LANG=Russian", "/LOG=" + russianLog, "/D=" + target});
  ASSERT_EQ(russian.ExitCode, 0) << russian.Stderr;
  {
    const auto key =
        platform::RegistryKey::Open(platform::RegRoot::CurrentUser, registryKey, platform::KeyAccess::Read);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->ReadText("Language"), u"\u0420\u0443\u0441\u0441\u043A\u0438\u0439");
  }
  EXPECT_NE(
      text(russianLog).find("\"Language\" = \"\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9\""),
      std::string::npos)
      << text(russianLog);
  EXPECT_EQ(test::RunChild({uninstaller, "/S"}).ExitCode, 0);
  EXPECT_TRUE(WaitUntilGone(uninstaller));
}

TEST_F(Install, AShortNameIsNeededToRegisterAnUninstaller) {
  const std::string script =
      "outfile setup.exe\ninstalldir \"$PROGRAMFILES\\QvpTest\"\nprefix Demo\n"
      "language English\nuninstallpages un\nfile ..\\src\\extra\\manual.txt\n";
  test::WriteWholeFile(work + "\\src\\noname.qvs", Buffer(script.begin(), script.end()));
  const test::ChildResult built = test::RunChild(
      {test::BuilderPath(), test::NativePath(work + "\\src\\noname.qvs"), "--stub",
       test::NativePath(test::StubPath()), "--languages", AnsiString(QVP_TEST_SOURCE_DIR) + "/languages",
       "--layouts", test::NativePath(work + "\\layout"), "-o", test::NativePath(work + "\\noname.exe")});
  EXPECT_EQ(built.ExitCode, 1);
  EXPECT_NE(built.Stderr.find("noname.qvs:5: error: \"uninstallpages\" needs a short name"),
            std::string::npos)
      << built.Stderr;
  EXPECT_FALSE(platform::FileExists(work + "\\noname.exe"));
}

}  // namespace
}  // namespace qvp
