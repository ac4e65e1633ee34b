#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <set>
#include <thread>

#include "platform/dialogs.h"
#include "platform/file.h"
#include "platform/system.h"
#include "support/scratch.h"

namespace qvp::platform {
namespace {

using test::ScratchFile;

TEST(PlatformFile, SeekReadWriteTruncate) {
  ScratchFile path("file");
  auto file =
      File::Open(path.Path(), FileAccess::ReadWrite, FileShare::Exclusive, FileCreation::CreateAlways);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->Write("hello world", 11), 11u);
  EXPECT_EQ(file->Length(), 11);
  ASSERT_TRUE(file->Seek(6));
  char word[8] = {};
  EXPECT_EQ(file->Read(word, 8), 5u);  // short at the end
  EXPECT_STREQ(word, "world");
  EXPECT_EQ(file->Position(), 11);
  ASSERT_TRUE(file->Seek(5));
  EXPECT_TRUE(file->Truncate());
  EXPECT_EQ(file->Length(), 5);
  EXPECT_EQ(file->SeekEnd(), 5);
  EXPECT_FALSE(file->Seek(-1));
  file->Close();
  EXPECT_EQ(file->Read(word, 1), 0u);
  EXPECT_TRUE(FileExists(path.Path()));
  EXPECT_EQ(test::ReadWholeFile(path.Path()), test::TextBytes("hello"));
}

TEST(PlatformFile, OpenModes) {
  ScratchFile path("modes");
  EXPECT_FALSE(File::Open(path.Path(), FileAccess::Read, FileShare::Shared, FileCreation::OpenExisting));
  EXPECT_FALSE(FileExists(path.Path()));
  {
    auto created =
        File::Open(path.Path(), FileAccess::ReadWrite, FileShare::Exclusive, FileCreation::CreateNew);
    ASSERT_TRUE(created);
  }
  EXPECT_FALSE(File::Open(path.Path(), FileAccess::ReadWrite, FileShare::Exclusive, FileCreation::CreateNew))
      << "CreateNew never reuses a file that is there";
  {
    auto reader = File::Open(path.Path(), FileAccess::Read, FileShare::Shared, FileCreation::OpenExisting);
    ASSERT_TRUE(reader);
    auto second = File::Open(path.Path(), FileAccess::Read, FileShare::Shared, FileCreation::OpenExisting);
    EXPECT_TRUE(second) << "shared opens coexist";
    EXPECT_FALSE(
        File::Open(path.Path(), FileAccess::ReadWrite, FileShare::Exclusive, FileCreation::OpenExisting))
        << "an exclusive open waits for the others to close";
  }
  EXPECT_TRUE(
      File::Open(path.Path(), FileAccess::ReadWrite, FileShare::Exclusive, FileCreation::OpenExisting));
  EXPECT_TRUE(RemoveFile(path.Path()));
  EXPECT_FALSE(RemoveFile(path.Path()));
  EXPECT_FALSE(FileExists(path.Path()));
}

TEST(PlatformSystem, TempFolderTicksAndCodePage) {
  const AnsiString temp = TempFolder();
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(temp.back(), '\\');
  EXPECT_GE(temp.size(), 3u);
  EXPECT_EQ(temp[1], ':');

  const std::uint32_t start = TickCount();
  while (TickCount() - start < 20) {
  }
  EXPECT_GE(TickCount() - start, 20u);

  EXPECT_EQ(AnsiToWide("Setup caf\xE9"), u"Setup caf\u00E9");
  EXPECT_EQ(WideToAnsi(u"Setup caf\u00E9"), "Setup caf\xE9");
  EXPECT_EQ(AnsiLowerCase("SETUPINFO \xC9"), "setupinfo \xE9");
  EXPECT_TRUE(AnsiSameText("Pages.TXT", "pages.txt"));
  EXPECT_FALSE(AnsiSameText("Pages.txt", "Pages.tx"));
}

// Unique folders are named from the system's random source: a fixed number
// would send every run after the first through the retries to a refusal.
TEST(PlatformSystem, UniqueFoldersFromRandomNumbers) {
  std::set<std::uint32_t> drawn;
  for (int i = 0; i < 16; ++i) drawn.insert(RandomNumber());
  EXPECT_GT(drawn.size(), 8u);

  const AnsiString parent = TempFolder() + test::UniqueName("unique");
  test::MakeFolders(parent);
  const std::optional<AnsiString> a = CreateUniqueFolder(parent, "qvp-");
  const std::optional<AnsiString> b = CreateUniqueFolder(parent + "\\", "qvp-");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(FolderExists(*a) && FolderExists(*b));
  EXPECT_EQ(a->size(), parent.size() + 1 + 4 + 8);  // stem and eight hexadecimal digits
  test::RemoveTree(parent);
}

// The Windows programs are linked with unreferenced sections dropped; the
// runtime's TLS callbacks, which run a thread's thread-local destructors as
// it ends, must survive that.
TEST(PlatformRuntime, ThreadLocalDestructorRunsWhenItsThreadEnds) {
  static std::atomic<int> destroyed{0};
  struct Marker {
    ~Marker() { ++destroyed; }
  };
  std::thread([] { thread_local Marker marker; }).join();
  EXPECT_EQ(destroyed.load(), 1);
}

TEST(PlatformDialogs, ResponderStandsInForTheDialog) {
  AnsiString seen;
  SetMessageBoxResponder([&](const AnsiString& text, const AnsiString& caption, MessageButtons buttons) {
    seen = caption + ":" + text;
    return buttons == MessageButtons::YesNo ? MessageResult::No : MessageResult::Ok;
  });
  EXPECT_EQ(ShowMessageBox("Really?", "Question", MessageButtons::YesNo), MessageResult::No);
  EXPECT_EQ(seen, "Question:Really?");
  SetMessageBoxResponder(nullptr);
}

}  // namespace
}  // namespace qvp::platform
