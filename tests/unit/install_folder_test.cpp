// The installation folder of a run: each source of it (the setup's stored
// default, a registry value named by installdirregkey, /D=, the wizard's
// folder field, an uninstaller's setup information and its own folder) gives
// the run the same folder for the same place, however the place was written.
#include <gtest/gtest.h>

#include <functional>

#include "app/startup.h"
#include "app/wizard.h"
#include "archive/comp_lines.h"
#include "archive/pak.h"
#include "base/text.h"
#include "engine/run_state.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/system.h"
#include "support/scratch.h"
#include "support/setup_builder.h"
#include "texts/languages.h"
#include "ui/headless/recording_frame.h"

namespace qvp::app {
namespace {

Buffer Bytes(const std::string& text) { return Buffer(text.begin(), text.end()); }

AnsiString Slashes(AnsiString path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

class InstallFolderSources : public ::testing::Test {
 protected:
  void SetUp() override {
    root = platform::TempFolder() + test::UniqueName("folder");
    test::MakeFolders(root);
    registryKey = "Software\\QvpTest\\" + test::UniqueName("folder");
  }
  void TearDown() override {
    platform::DeleteRegistryKey(platform::RegRoot::CurrentUser, registryKey);
    for (const AnsiString& made : made_) test::RemoveTree(made);
    test::RemoveTree(root);
  }

  // Runs a setup unattended, in this process, and answers the folder its run took.
  AnsiString FolderOfRun(const archive::TSetupInfo& info, const std::vector<AnsiString>& switches,
                         const AnsiString& setupName = "setup.exe") {
    const AnsiString setup = root + "\\" + setupName;
    test::BuildSetup(setup, {{"SetupInfo", 0, test::SetupInfoBytes(info)},
                             {"CompiledLines", 0,
                              Encoded(archive::EncodeCompiledLines, std::vector<archive::TCompLine>{})},
                             {"LANGUAGE-English", 0, test::LanguageFile({u"English", u"0409;"})}});
    std::vector<AnsiString> params = {setup, "/S"};
    params.insert(params.end(), switches.begin(), switches.end());
    AnsiString raw = "qvpsetup";
    for (const AnsiString& param : params) raw += " " + param;
    AnsiString folder;
    {
      engine::TSetupRun run;  // gone before the setup's file is built again
      RunSetup(run, params, raw);
      folder = run.InstallFolder();
    }
    if (folder.size() > 3) made_.push_back(folder);  // a run makes its folder, even with nothing to install
    return folder;
  }

  void WriteRegistryFolder(const AnsiString& folder) {
    auto key =
        platform::RegistryKey::Open(platform::RegRoot::CurrentUser, registryKey, platform::KeyAccess::Create);
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->WriteString("Folder", folder));
  }

  // The wizard's folder page, with the text typed into its field.
  AnsiString FolderOfWizard(const AnsiString& typed) {
    engine::TSetupRun run;
    const Buffer language = test::LanguageFile({u"English", u"0409", u"13 Next >"});
    run.Languages.AddLanguage(language.data(), language.size());
    run.Languages.CurrentIndex = 0;
    run.SetInstallFolder(root + "\\Default");
    test::BuildSetup(
        root + "\\wizard.exe",
        {{"Pages.txt", 0, Bytes("[pages]\rwelcome.txt\rfolder.txt\r[pagetypes]\rwelcome\rinstalldir\r")},
         {"welcome.txt", 0, Bytes("[Hello]\rtype=tlabel\r")},
         {"folder.txt", 0, Bytes("[InstallDir_Edit]\rtype=tedit\r")}});
    run.SetupArchive = std::make_unique<archive::TPak>(root + "\\wizard.exe");
    ui::RecordingFrame frame;
    TFrmMain wizard(run, frame);
    if (!wizard.SetPagesUp()) return "<no pages>";
    wizard.NextButtonClick();
    wizard.Named().InstallDirEdit->SetText(platform::AnsiToWide(typed));
    return run.InstallFolder();
  }

  AnsiString root, registryKey;

 private:
  std::vector<AnsiString> made_;
};

TEST_F(InstallFolderSources, EverySourceGivesTheSameFolder) {
  const AnsiString product = root + "\\Product";
  const AnsiString programFiles = platform::SpecialFolderPath(platform::SpecialFolder::ProgramFiles);
  const AnsiString inProgramFiles = test::UniqueName("QvpFolder");
  const AnsiString drive = root.substr(0, 2);
  // The wizard takes only a folder below a drive's root; a registry value,
  // which anyone may have written, only one in backslashes too.
  struct Case {
    AnsiString given, folder;
    bool wizard, registry;
  };
  const Case cases[] = {
      {product, product, true, true},
      {product + "\\", product, true, true},
      {Slashes(product) + "/", product, true, false},
      {root + "\\\\Product\\\\", product, true, false},
      {drive + "\\", drive + "\\", false, false},
      {drive, drive + "\\", false, false},
      {"$PROGRAMFILES\\" + inProgramFiles, programFiles + "\\" + inProgramFiles, false, false},
  };
  archive::TSetupInfo setup;
  setup.SetupName = "Folder Test";
  setup.SetupShortName = "FolderTest";
  setup.InstallDir = root + "\\Default";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    archive::TSetupInfo stored = setup;
    stored.InstallDir = c.given;
    EXPECT_EQ(FolderOfRun(stored, {}), c.folder) << "the stored default";
    if (c.given[0] != '$') {  // /D= names a drive path itself
      EXPECT_EQ(FolderOfRun(setup, {"/D=" + c.given}), c.folder) << "/D=";
      // The folder an installation wrote into its uninstaller's setup information.
      archive::TSetupInfo uninstaller = setup;
      uninstaller.UninstallMode = 1;
      uninstaller.InstallDir = c.given;
      EXPECT_EQ(FolderOfRun(uninstaller, {}, "uninstall.exe"), c.folder) << "an uninstaller";
    }
    if (c.registry) {
      archive::TSetupInfo lookedUp = setup;
      lookedUp.InstallDirRegKey[0] = {1, registryKey, "Folder"};
      WriteRegistryFolder(c.given);
      EXPECT_EQ(FolderOfRun(lookedUp, {}), c.folder) << "the registry";
    }
    if (c.wizard) {
      EXPECT_EQ(FolderOfWizard(c.given), c.folder) << "the wizard's folder field";
    }
  }
  // An uninstaller made when the setup was built takes the folder it lies in.
  test::MakeFolders(product);
  archive::TSetupInfo built = setup;
  built.UninstallMode = 1;
  built.InstallDir.clear();
  EXPECT_EQ(FolderOfRun(built, {}, "Product\\uninstall.exe"), product);
}

}  // namespace
}  // namespace qvp::app
