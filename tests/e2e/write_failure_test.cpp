// A file the setup cannot write ends an unattended installation as failed,
// naming the file, and what was written is still uninstalled cleanly while
// what was in the way is left alone.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "platform/file.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "support/child_process.h"
#include "support/scratch.h"

namespace qvp {
namespace {

class WriteFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(test::BuilderPath().empty());
    ASSERT_FALSE(test::FinaliserPath().empty());
    id = test::UniqueName("writefail");
    work = platform::TempFolder() + id;
    target = work + "\\Target";
    test::MakeFolders(work + "\\src");
    test::MakeFolders(work + "\\layout\\un");
    Write("\\src\\first.txt", "first");
    Write("\\src\\blocked.txt", "ours");
    Write("\\layout\\un\\Pages.txt", "[pages]\r\nbye.txt\r\n");
    Write("\\layout\\un\\bye.txt", "bye");
    shortName = "QvpTest " + id;
  }

  void TearDown() override {
    platform::Registry registry;
    registry.SetRoot(platform::RegRoot::LocalMachine);
    registry.DeleteKey("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + shortName);
    test::RemoveTree(work);
  }

  void Write(const char* name, const std::string& text) {
    test::WriteWholeFile(work + name, Buffer(text.begin(), text.end()));
  }

  // A setup whose second file line cannot be written when blocked.txt is in the way.
  void BuildSetup() {
    const std::string script = "name \"QvpTest Product\"\nshortname \"" + shortName +
                               "\"\noutfile setup.exe\ninstalldir \"$PROGRAMFILES\\QvpTest\"\nprefix Demo\n"
                               "language English\nuninstalllanguage English\nuninstallpages un\n"
                               "file first.txt\nfile blocked.txt\ncreatedirectory \"$INSTDIR\\after\"\n";
    test::WriteWholeFile(work + "\\src\\setup.qvs", Buffer(script.begin(), script.end()));
    const test::ChildResult built = test::RunChild(
        {test::BuilderPath(), test::NativePath(work + "\\src\\setup.qvs"), "--stub",
         test::NativePath(test::StubPath()), "--languages", AnsiString(QVP_TEST_SOURCE_DIR) + "/languages",
         "--layouts", test::NativePath(work + "\\layout"), "--finaliser",
         test::NativePath(test::FinaliserPath()), "-o", test::NativePath(work + "\\setup.exe")});
    ASSERT_EQ(built.ExitCode, 0) << built.Stderr;
  }

  // The finaliser removes the uninstaller once it has ended; give it time.
  static bool WaitUntilGone(const AnsiString& file) {
    for (int i = 0; i < 300 && platform::FileExists(file); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return !platform::FileExists(file);
  }

  AnsiString id, work, target, shortName;
};

TEST_F(WriteFailure, UnattendedRunFailsNamingTheFile) {
  BuildSetup();
  const AnsiString blocked = target + "\\blocked.txt";
  struct Case {
    const char* what;
    std::function<std::optional<platform::File>()> block;  // what it returns is held during the run
    std::function<void()> check;                           // the thing in the way is untouched
  };
  const Case cases[] = {
      {"a folder where the file should be",
       [&] {
         test::MakeFolders(blocked);
         return std::optional<platform::File>();
       },
       [&] { EXPECT_TRUE(platform::FolderExists(blocked)); }},
      {"a file another program holds open without sharing",
       [&] {
         test::MakeFolders(target);
         test::WriteWholeFile(blocked, test::TextBytes("theirs"));
         return platform::File::Open(blocked, platform::FileAccess::ReadWrite, platform::FileShare::Exclusive,
                                     platform::FileCreation::OpenExisting);
       },
       [&] { EXPECT_EQ(test::ReadWholeFile(blocked), test::TextBytes("theirs")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::RemoveTree(target);
    {
      const std::optional<platform::File> held = c.block();
      const test::ChildResult installed =
          test::RunChild({work + "\\setup.exe", "/S", "/LOG=" + work + "\\install.txt", "/D=" + target});
      EXPECT_EQ(installed.ExitCode, 1) << installed.Stderr;
      EXPECT_NE(installed.Stderr.find(blocked), std::string::npos) << installed.Stderr;
    }
    // The run log names the file with the system's reason, and how the run ended.
    const std::string log = test::TextOf(test::ReadWholeFile(work + "\\install.txt"));
    EXPECT_NE(log.find("File written: " + target + "\\first.txt"), std::string::npos) << log;
    const std::size_t error = log.find("Error: Unable to write file:; " + blocked + "; ; ");
    ASSERT_NE(error, std::string::npos) << log;
    EXPECT_GT(log.find(" (given up)", error), log.find("; ; ", error) + 5) << "a reason stands between";
    EXPECT_NE(log.find("The installation failed"), std::string::npos) << log;
    EXPECT_NE(log.find("Ended with exit code 1"), std::string::npos) << log;
    c.check();
    EXPECT_EQ(test::ReadWholeFile(target + "\\first.txt"), test::TextBytes("first"));
    EXPECT_FALSE(platform::FolderExists(target + "\\after")) << "the run stops at the failed line";

    // The failed run still leaves its uninstaller, which removes what was
    // written and nothing of what stood in the way.
    const AnsiString uninstaller = target + "\\Demo_Uninstall.exe";
    ASSERT_TRUE(platform::FileExists(uninstaller));
    const test::ChildResult removed = test::RunChild({uninstaller, "/S"});
    EXPECT_EQ(removed.ExitCode, 0) << removed.Stderr;
    EXPECT_TRUE(WaitUntilGone(uninstaller));
    EXPECT_FALSE(platform::FileExists(target + "\\first.txt"));
    EXPECT_FALSE(platform::FileExists(target + "\\Demo_install.log"));
    c.check();
  }
}

}  // namespace
}  // namespace qvp
