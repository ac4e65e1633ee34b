// A file the setup cannot write ends an unattended installation as failed,
// naming the file, and the run puts back what it wrote while what was in the
// way is left alone. A file in use is the exception: it is replaced (and
// uninstalled) when the computer restarts.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "platform/file.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "support/child_process.h"
#include "support/restart_operations.h"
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
    platform::DeleteRegistryKey(platform::RegRoot::LocalMachine,
                                "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + shortName);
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
    EXPECT_FALSE(platform::FolderExists(target + "\\after")) << "the run stops at the failed line";
    // The failed run puts back what it wrote, and nothing of what stood in the way goes.
    EXPECT_FALSE(platform::FileExists(target + "\\first.txt"));
    EXPECT_FALSE(platform::FileExists(target + "\\Demo_install.log"));
    EXPECT_FALSE(platform::FileExists(target + "\\Demo_Uninstall.exe"));
    EXPECT_FALSE(
        platform::RegistryKeyExists(platform::RegRoot::LocalMachine,
                                    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + shortName));
    EXPECT_NE(log.find("Everything the run changed was put back"), std::string::npos) << log;
  }
}

// A file another program holds open without sharing: the unattended setup
// writes the new content beside it, has it put in place at the restart and
// ends with 3010; the uninstaller, the file still held, has it deleted at the
// restart and ends with 3010 too.
TEST_F(WriteFailure, FileInUseWaitsForTheRestart) {
#ifdef _WIN32
  constexpr int kRestartNeeded = 3010;
#else
  constexpr int kRestartNeeded = 3010 & 0xFF;  // a POSIX exit status keeps the low byte
#endif
  BuildSetup();
  const AnsiString blocked = target + "\\blocked.txt";
  test::MakeFolders(target);
  test::WriteWholeFile(blocked, test::TextBytes("theirs"));
  std::optional<platform::File> held =
      platform::File::Open(blocked, platform::FileAccess::ReadWrite, platform::FileShare::Exclusive,
                           platform::FileCreation::OpenExisting);
  ASSERT_TRUE(held);
  // Read through the holder: nobody else may open the file meanwhile, this program included.
  const auto heldContent = [&] {
    Buffer content(64);
    held->Seek(0);
    content.resize(held->Read(content.data(), content.size()));
    return content;
  };
  const test::ChildResult installed =
      test::RunChild({work + "\\setup.exe", "/S", "/LOG=" + work + "\\install.txt", "/D=" + target});
  std::vector<test::RestartOperation> pending = test::RestartOperationsBelow(target);
  test::ForgetRestartOperationsBelow(target);
  EXPECT_EQ(installed.ExitCode, kRestartNeeded) << installed.Stderr;
  EXPECT_EQ(heldContent(), test::TextBytes("theirs")) << "the file in use is untouched";
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_TRUE(platform::AnsiSameText(pending[0].Target, blocked)) << pending[0].Target;
  const AnsiString waiting = pending[0].Source;
  EXPECT_TRUE(platform::AnsiSameText(waiting.substr(0, waiting.rfind('\\')), target))
      << waiting << ": beside it";
  EXPECT_EQ(test::ReadWholeFile(waiting), test::TextBytes("ours"));
  EXPECT_TRUE(platform::FolderExists(target + "\\after")) << "the run went on";
  const std::string log = test::TextOf(test::ReadWholeFile(work + "\\install.txt"));
  EXPECT_NE(log.find("File in use, replaced when the computer restarts: " + blocked), std::string::npos)
      << log;
  EXPECT_NE(log.find("Ended with exit code 3010"), std::string::npos) << log;

  // Uninstalled before the restart: the file still held waits for it, the
  // new content is removed at once so that it never takes the file's place.
  const AnsiString uninstaller = target + "\\Demo_Uninstall.exe";
  ASSERT_TRUE(platform::FileExists(uninstaller));
  const test::ChildResult removed = test::RunChild({uninstaller, "/S", "/LOG=" + work + "\\uninstall.txt"});
  pending = test::RestartOperationsBelow(target);
  test::ForgetRestartOperationsBelow(target);
  EXPECT_EQ(removed.ExitCode, kRestartNeeded) << removed.Stderr;
  EXPECT_TRUE(WaitUntilGone(uninstaller));
  EXPECT_FALSE(platform::FileExists(waiting));
  EXPECT_FALSE(platform::FileExists(target + "\\first.txt"));
  EXPECT_EQ(heldContent(), test::TextBytes("theirs"));
  const auto deleted = std::find_if(pending.begin(), pending.end(), [&](const test::RestartOperation& op) {
    return platform::AnsiSameText(op.Source, blocked) && op.Target.empty();
  });
  EXPECT_NE(deleted, pending.end()) << "the file in use is deleted at the restart";
  const std::string unlog = test::TextOf(test::ReadWholeFile(work + "\\uninstall.txt"));
  EXPECT_NE(unlog.find("File in use, removed when the computer restarts: " + blocked), std::string::npos)
      << unlog;
  held.reset();
}

}  // namespace
}  // namespace qvp
