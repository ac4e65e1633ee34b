// A setup whose data file is not there yet asks for it, as a player meets
// that: Retry once it is back goes on to the wizard, Cancel ends with nothing
// written.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "archive/pak.h"
#include "platform/file.h"
#include "platform/system.h"
#include "support/child_process.h"
#include "support/scratch.h"
#include "win/wizard_driver.h"

namespace qvp {
namespace {

using test::WizardDriver;

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

class DataFileQuestion : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(test::BuilderPath().empty()) << "run with --builder=PATH";
    work = platform::TempFolder() + test::UniqueName("disc");
    target = work + "\\Target";
    test::MakeFolders(work + "\\payload");
    test::WriteWholeFile(work + "\\payload\\level.dat", test::NoiseBytes(2'500'000, 3));
    const std::string script =
        "name \"Qvp Disc Test\"\noutfile DiscSetup.exe\ninstalldir \"$PROGRAMFILES\\Qvp Disc\"\n"
        "language English\npages modern\nfile payload\\\n";
    test::WriteWholeFile(work + "\\disc.qvs", Buffer(script.begin(), script.end()));
    // The languages and the layout sets are the ones beside the builder.
    const test::ChildResult built =
        test::RunChild({test::BuilderPath(), work + "\\disc.qvs", "--stub", test::StubPath(),
                        "--data-file-size", "1M", "--finaliser", test::FinaliserPath()});
    ASSERT_EQ(built.ExitCode, 0) << built.Stderr;
    dataFile = archive::DataFilePath(work + "\\DiscSetup.exe", 1);
    ASSERT_TRUE(platform::FileExists(dataFile));
    good = test::ReadWholeFile(dataFile);
    ASSERT_TRUE(platform::RemoveFile(dataFile));  // not downloaded yet
  }
  void TearDown() override { test::RemoveTree(work); }
  std::wstring Setup() const { return L"\"" + Wide(work) + L"\\DiscSetup.exe\" /D=" + Wide(target); }

  AnsiString work, target, dataFile;
  Buffer good;
};

TEST_F(DataFileQuestion, RetryOnceTheFileIsBackGoesOnToTheWizard) {
  WizardDriver setup(Setup(), false);
  std::wstring asked;
  ASSERT_TRUE(setup.Answer(IDRETRY, &asked)) << "no question";
  EXPECT_NE(asked.find(L"is missing"), std::wstring::npos) << asked;
  EXPECT_NE(asked.find(Wide(dataFile)), std::wstring::npos) << asked;
  // Still missing: asked again.
  asked.clear();
  ASSERT_TRUE(setup.Answer(IDRETRY, &asked));
  EXPECT_NE(asked.find(L"is missing"), std::wstring::npos) << asked;
  test::WriteWholeFile(dataFile, good);
  ASSERT_TRUE(setup.WaitForWizard()) << "the wizard after the file came";
  setup.Key(VK_ESCAPE);
  ASSERT_TRUE(setup.Answer(IDYES));
  EXPECT_EQ(setup.ExitCode(), 0);
  EXPECT_FALSE(platform::FolderExists(target));
}

TEST_F(DataFileQuestion, CancelEndsWithNothingWritten) {
  WizardDriver setup(Setup(), false);
  ASSERT_TRUE(setup.Answer(IDCANCEL));
  EXPECT_EQ(setup.ExitCode(), 0);
  EXPECT_FALSE(setup.WaitForWizard(500));
  EXPECT_FALSE(platform::FolderExists(target));
}

}  // namespace
}  // namespace qvp
