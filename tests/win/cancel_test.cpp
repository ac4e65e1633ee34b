// Cancel pressed while an upgrade runs, early, half-way and once every file
// is written: the question stops the run, and the machine is as it was
// before, the older version's files, registry values and registration alike.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "platform/file.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "support/child_process.h"
#include "support/scratch.h"
#include "win/wizard_driver.h"

namespace qvp::test {
namespace {

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

class CancelDuringTheRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(BuilderPath().empty()) << "run with --builder=PATH";
    unique = UniqueName("cancel");
    work = platform::TempFolder() + unique;
    target = work + "\\Target";
    MakeFolders(work + "\\v1");
    MakeFolders(work + "\\v2\\data");
    WriteWholeFile(work + "\\v1\\game.exe", TextBytes("version one"));
    WriteWholeFile(work + "\\v1\\readme.txt", TextBytes("read me, one"));
    // Enough small files that the run is still writing when the click comes.
    for (int i = 0; i < kFiles; ++i)
      WriteWholeFile(work + "\\v2\\data\\part" + std::to_string(i) + ".dat", NoiseBytes(65536, i));
    WriteWholeFile(work + "\\v2\\game.exe", TextBytes("version two"));
    valuesKey = "Software\\QvpTest\\" + unique;
  }
  void TearDown() override {
    platform::DeleteRegistryKey(platform::RegRoot::LocalMachine, UninstallKey());
    platform::DeleteRegistryKey(platform::RegRoot::LocalMachine, valuesKey);
    RemoveTree(work);
  }

  AnsiString UninstallKey() const {
    return "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + unique;
  }

  void Build(const std::string& outfile, const std::vector<std::string>& lines) {
    std::string script =
        "name \"Cancel Test\"\r\nshortname \"" + unique + "\"\r\noutfile " + outfile + "\r\ninstalldir \"" +
        target +
        "\"\r\nprefix CT\r\npages modern\r\n"
        "uninstallpages modern-uninstall\r\nlanguage English\r\nuninstalllanguage English\r\n";
    for (const std::string& line : lines) script += line + "\r\n";
    WriteWholeFile(work + "\\setup.qvs", TextBytes(script.c_str()));
    const ChildResult built =
        RunChild({BuilderPath(), work + "\\setup.qvs", "--stub", StubPath(), "--finaliser", FinaliserPath()});
    ASSERT_EQ(built.ExitCode, 0) << built.Stderr;
  }

  // Every file below the folder with its content, and the values the product writes and registers.
  std::map<std::string, std::string> Machine() const {
    std::map<std::string, std::string> seen;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(NativePath(target)))
      seen[entry.path().string()] =
          entry.is_regular_file() ? TextOf(ReadWholeFile(entry.path().string())) : "";
    const auto value = [](const AnsiString& key, const char* name) -> std::string {
      const auto opened =
          platform::RegistryKey::Open(platform::RegRoot::LocalMachine, key, platform::KeyAccess::Read);
      if (!opened) return "<no key>";
      return opened->ValueExists(name) ? opened->ReadString(name) : "<no value>";
    };
    for (const char* name : {"DisplayVersion", "InstallLogSHA256", "UninstallString", "InstallLocation"})
      seen[std::string("registration ") + name] = value(UninstallKey(), name);
    seen["version value"] = value(valuesKey, "Version");
    return seen;
  }

  static constexpr int kFiles = 1200;
  AnsiString unique, work, target, valuesKey;
};

TEST_F(CancelDuringTheRun, PutsTheMachineBackAsItWas) {
  Build("setup1.exe", {"version 1.0", "file v1\\", "writeregstr HKLM " + valuesKey + " Version 1"});
  ASSERT_EQ(RunChild({work + "\\setup1.exe", "/S"}).ExitCode, 0);
  // The files first, then a value, then a program waited for: the run can
  // still be cancelled once every file is written.
  Build("setup2.exe", {"version 2.0", "file v2\\", "writeregstr HKLM " + valuesKey + " Version 2",
                       std::string("execute \"") + QVP_TEST_SLEEPER + "\" 4000"});
  const std::map<std::string, std::string> before = Machine();
  ASSERT_EQ(before.at("version value"), "1");
  const AnsiString partFolder = target + "\\data";
  const auto written = [&] {
    std::error_code ec;
    int count = 0;
    for (std::filesystem::directory_iterator it(NativePath(partFolder), ec), end; !ec && it != end;
         it.increment(ec))
      ++count;
    return count;
  };
  for (const int percent : {10, 50, 100}) {
    SCOPED_TRACE(percent);
    WizardDriver wizard(L"\"" + Wide(work) + L"\\setup2.exe\" /LOG=" + Wide(work) + L"\\run" +
                        std::to_wstring(percent) + L".log");
    ASSERT_TRUE(wizard.Found());
    // No folder page: the installed copy's folder is the one.
    for (int i = 0; i < 6 && WizardDriver::Text(wizard.ButtonAt(2)) != L"Install"; ++i) {
      const std::wstring shown = wizard.PageTexts();
      wizard.Press(wizard.ButtonAt(2));
      wizard.WaitFor([&] { return wizard.PageTexts() != shown; }, 10000);
    }
    ASSERT_EQ(WizardDriver::Text(wizard.ButtonAt(2)), L"Install") << wizard.PageTexts();
    EXPECT_EQ(wizard.PageTexts().find(L"Installation folder"), std::wstring::npos);
    wizard.Press(wizard.ButtonAt(2));
    // Once that share of the files is written (all of them: the program waited for).
    ASSERT_TRUE(wizard.WaitFor([&] { return written() >= kFiles * percent / 100; }, 60000)) << written();
    ASSERT_TRUE(WizardDriver::Enabled(wizard.ButtonAt(3))) << "Cancel is there while the run goes on";
    wizard.PressWhileBusy(wizard.ButtonAt(3));
    std::wstring question;
    ASSERT_TRUE(wizard.Answer(IDYES, &question));
    std::printf("cancelled at %d%%: %d of %d files written\n", percent, written(), kFiles);
    EXPECT_NE(question.find(L"put back"), std::wstring::npos) << question;
    ASSERT_TRUE(wizard.WaitFor([&] {
      return wizard.PageTexts().find(L"Nothing was installed") != std::wstring::npos;
    })) << wizard.PageTexts()
        << TextOf(ReadWholeFile(work + "\\run" + std::to_string(percent) + ".log"));
    EXPECT_NE(wizard.PageTexts().find(L"the computer is as it was before"), std::wstring::npos);
    EXPECT_EQ(Machine(), before);
    wizard.Key(VK_RETURN);
    EXPECT_EQ(wizard.ExitCode(10000), 0);
  }
  // The older version's uninstaller still removes all of it.
  EXPECT_EQ(RunChild({target + "\\CT_Uninstall.exe", "/S"}).ExitCode, 0);
  for (int i = 0; i < 300 && platform::FolderExists(target); ++i) ::Sleep(100);
  EXPECT_FALSE(platform::FolderExists(target));
}

}  // namespace
}  // namespace qvp::test
