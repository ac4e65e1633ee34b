#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/bare.h"
#include "platform/dialogs.h"
#include "platform/file.h"
#include "platform/folder_handle.h"
#include "platform/system.h"
#include "platform/threads.h"
#include "support/scratch.h"

namespace qvp::platform {
namespace {

using test::ScratchFile;

// One handle walks through the calls, and each step relies on the position the last one left: the
// write ends at 11, the read from 6 returns there, and Truncate cuts wherever the position stands,
// here at 5.
TEST(PlatformFile, SeekReadWriteTruncate) {
  ScratchFile path("file");
  auto file =
      File::Open(path.Path(), FileAccess::ReadWrite, FileShare::Exclusive, FileCreation::CreateAlways);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->Write("hello world", 11), 11u);
  EXPECT_EQ(file->Length(), 11);
  ASSERT_TRUE(file->Seek(6));
  // Zeroed because Read is not asked to add a terminator: five bytes arrive, and the remaining
  // zeros end the string for the comparison.
  char word[8] = {};
  EXPECT_EQ(file->Read(word, 8), 5u);  // short at the end
  EXPECT_STREQ(word, "world");
  EXPECT_EQ(file->Position(), 11);
  ASSERT_TRUE(file->Seek(5));
  EXPECT_TRUE(file->Truncate());
  EXPECT_EQ(file->Length(), 5);
  EXPECT_EQ(file->SeekEnd(), 5);
  // A negative position is refused. After Close, Read returns 0 like at the end of a file, so its
  // count alone does not tell the two apart.
  EXPECT_FALSE(file->Seek(-1));
  file->Close();
  EXPECT_EQ(file->Read(word, 1), 0u);
  EXPECT_TRUE(FileExists(path.Path()));
  EXPECT_EQ(test::ReadWholeFile(path.Path()), test::TextBytes("hello"));
}

TEST(PlatformFile, OpenModes) {
  ScratchFile path("modes");
  // The scratch path names no file yet. OpenExisting has to fail without creating one, or
  // CreateNew below would be refused.
  EXPECT_FALSE(File::Open(path.Path(), FileAccess::Read, FileShare::Shared, FileCreation::OpenExisting));
  EXPECT_FALSE(FileExists(path.Path()));
  {
    // The scope closes this handle first, so that the second CreateNew fails because the file
    // exists and not because it is held exclusively.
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
  // The returned handle is a temporary and closes at the end of this statement, which leaves the
  // file free to be removed.
  EXPECT_TRUE(
      File::Open(path.Path(), FileAccess::ReadWrite, FileShare::Exclusive, FileCreation::OpenExisting));
  EXPECT_TRUE(RemoveFile(path.Path()));
  EXPECT_FALSE(RemoveFile(path.Path()));
  EXPECT_FALSE(FileExists(path.Path()));
}

// What lies in a folder, reached and removed through the open folder.
TEST(PlatformFolderHandle, ChildrenAreOpenedAndRemovedThroughTheFolder) {
  const AnsiString root = platform::TempFolder() + test::UniqueName("handles");
  test::MakeFolders(root + "\\Sub\\Deeper");
  test::WriteWholeFile(root + "\\File.txt", test::TextBytes("f"));
  test::WriteWholeFile(root + "\\Sub\\In.txt", test::TextBytes("i"));
  using Kind = platform::OpenFolder::Kind;
  {
    // Lives in an inner scope so that the folder handles are closed before the tree is removed by
    // path.
    std::optional<platform::OpenFolder> folder = platform::OpenFolder::Open(root);
    ASSERT_TRUE(folder);
    EXPECT_FALSE(platform::OpenFolder::Open(root + "\\File.txt")) << "a file is no folder";
    EXPECT_EQ(folder->KindOf("file.TXT"), Kind::File) << "names found in any letter case";
    EXPECT_EQ(folder->KindOf("sub"), Kind::Folder);
    EXPECT_EQ(folder->KindOf("none"), Kind::Missing);
    std::vector<AnsiString> names;
    for (const platform::FolderEntry& e : folder->List()) names.push_back(e.Name + (e.IsFolder ? "\\" : ""));
    // The order in which List returns the entries is not relied on. The exact comparison also
    // shows that "." and ".." are not among them.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<AnsiString>{"File.txt", "Sub\\"}));
    std::optional<platform::OpenFolder> sub = folder->Child("SUB");
    ASSERT_TRUE(sub);
    EXPECT_FALSE(folder->Child("File.txt")) << "a file is no folder";
    EXPECT_FALSE(folder->RemoveFolder("Sub")) << "not empty";
    EXPECT_FALSE(sub->RemoveFile("Deeper")) << "a folder is no file";
    EXPECT_TRUE(sub->RemoveFile("in.txt"));
    EXPECT_TRUE(sub->RemoveFolder("Deeper"));
    EXPECT_FALSE(sub->RemoveFile("in.txt")) << "gone already";
    EXPECT_TRUE(folder->RemoveFile("File.txt"));
    // A sibling of the root and not a folder in it, so a removal that followed the link would hit
    // something outside the tree. It needs its own RemoveTree.
    const AnsiString elsewhere = root + "-elsewhere";
    test::MakeFolders(elsewhere);
    test::WriteWholeFile(elsewhere + "\\Kept.txt", test::TextBytes("k"));
    // Creating a link can fail, for example for lack of rights; the link checks are then passed
    // over and the test still succeeds.
    if (test::MakeFolderLink(root + "\\Link", elsewhere)) {
      EXPECT_EQ(folder->KindOf("Link"), Kind::Link);
      EXPECT_FALSE(folder->Child("Link")) << "a link is never entered";
      EXPECT_FALSE(platform::OpenFolder::Open(root + "\\Link"));
      EXPECT_TRUE(folder->RemoveFolder("Link")) << "the link goes itself";
      EXPECT_TRUE(platform::FileExists(elsewhere + "\\Kept.txt")) << "and what it pointed at stays";
    }
    test::RemoveTree(elsewhere);
  }
  EXPECT_FALSE(platform::FileExists(root + "\\Sub\\In.txt"));
  test::RemoveTree(root);
}

TEST(PlatformSystem, TempFolderTicksAndCodePage) {
  const AnsiString temp = TempFolder();
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(temp.back(), '\\');
  EXPECT_GE(temp.size(), 3u);
  EXPECT_EQ(temp[1], ':');

  const std::uint32_t start = TickCount();
  // Unsigned subtraction stays right when the counter wraps: from 0xFFFFFFFA to 0x0000000E the
  // difference is 20. Comparing the two values directly would not.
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
  // A fixed number would leave one value in the set. The bound sits well below 16, so a chance
  // repeat does not fail the test.
  EXPECT_GT(drawn.size(), 8u);

  const AnsiString parent = TempFolder() + test::UniqueName("unique");
  test::MakeFolders(parent);
  const std::optional<AnsiString> a = CreateUniqueFolder(parent, "qvp-");
  // Same parent with a closing backslash. Both forms have to work, and the second call must not
  // return the first one's folder.
  const std::optional<AnsiString> b = CreateUniqueFolder(parent + "\\", "qvp-");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(FolderExists(*a) && FolderExists(*b));
  // The parent, one separator, the 4 characters of "qvp-" and 8 digits, enough for a 32-bit number
  // with leading zeros.
  EXPECT_EQ(a->size(), parent.size() + 1 + 4 + 8);  // stem and eight hexadecimal digits
  test::RemoveTree(parent);
}

// A program about to be started is held as written: nobody may write it,
// nor (on Windows) remove or rename it, and a file already changed is refused.
TEST(PlatformFile, AHeldFileIsTheOneWrittenAndStaysSo) {
  const AnsiString folder = TempFolder() + test::UniqueName("held");
  test::MakeFolders(folder);
  const Buffer content(200 * 1024, 0x5A);  // more than one read back
  {
    const auto held = WriteAndHold(folder + "\\program.exe", content);
    ASSERT_TRUE(held);
    EXPECT_FALSE(File::Open(folder + "\\program.exe", FileAccess::ReadWrite, FileShare::Shared,
                            FileCreation::OpenExisting));
#ifdef _WIN32
    EXPECT_FALSE(RemoveFile(folder + "\\program.exe"));
    EXPECT_FALSE(MoveFileTo(folder + "\\program.exe", folder + "\\moved.exe"));
    EXPECT_TRUE(
        File::Open(folder + "\\program.exe", FileAccess::Read, FileShare::Shared, FileCreation::OpenExisting))
        << "reading stays open to others, the system starting it among them";
#endif
  }
  EXPECT_EQ(test::ReadWholeFile(folder + "\\program.exe"), content);
  EXPECT_FALSE(WriteAndHold(folder + "\\program.exe", content)) << "never a file that was there before";
  test::RemoveTree(folder);
}

// A file the system puts in place at the next restart is always a new one:
// a name already there (a file, a link someone planted) is never taken.
// (Who may change it is the system's access list, which Wine does not keep.)
TEST(PlatformFile, APrivateFileIsAlwaysANewOne) {
  const AnsiString folder = TempFolder() + test::UniqueName("private");
  test::MakeFolders(folder);
  {
    auto file = File::CreatePrivate(folder + "\\waiting.tmp");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->Write("new", 3), 3u);
  }
  EXPECT_EQ(test::ReadWholeFile(folder + "\\waiting.tmp"), test::TextBytes("new"));
  EXPECT_FALSE(File::CreatePrivate(folder + "\\waiting.tmp")) << "never a file that was there";
  test::RemoveTree(folder);
}

TEST(PlatformBare, SplitsCommandLinesAsTheRuntimeDoes) {
  struct Case {
    const char* Line;
    std::vector<std::string> Arguments;
  };
  // Raw literals show the backslashes as the splitter sees them. In the first argument, the
  // program name, other quoting rules hold than in the rest, so cases for one say nothing about
  // the other.
  const Case cases[] = {
      {R"(f.exe "C:\Program Files\Game\Un.exe" "C:\Program Files")",
       {"f.exe", R"(C:\Program Files\Game\Un.exe)", R"(C:\Program Files)"}},
      {"  \"C:\\a b\\f.exe\"\t x\\y  ", {"", R"(C:\a b\f.exe)", R"(x\y)"}},  // a leading blank: no name
      {R"("C:\a\"b c)", {R"(C:\a\b)", "c"}},        // in the name a backslash is plain and quotes only toggle
      {R"(f a\\\"b)", {"f", R"(a\"b)"}},            // 2n+1 backslashes: n of them and a quote
      {R"(f "a\\" b)", {"f", R"(a\)", "b"}},        // 2n backslashes: n of them, and the quote closes
      {R"(f "" x)", {"f", "", "x"}},                // an empty argument counts
      {R"(f "say ""hi""")", {"f", R"(say "hi")"}},  // "" inside quotes is one quote
      {R"(f a"b c"d)", {"f", "ab cd"}},
      {"", {""}},  // the name is always there
      {" \t ", {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Line);
    // SplitCommandLine takes a writable buffer, so the literal is copied first. The copy stays
    // alive until the arguments have been compared.
    std::string line = c.Line;
    char* argv[8] = {};
    const int argc = bare::SplitCommandLine(line.data(), argv, 8);
    ASSERT_EQ(argc, static_cast<int>(c.Arguments.size()));
    for (int i = 0; i < argc; ++i) EXPECT_EQ(argv[i], c.Arguments[i]) << i;
  }
  std::string line = "one two three";
  char* argv[2] = {};
  EXPECT_EQ(bare::SplitCommandLine(line.data(), argv, 2), 2) << "only as many as there is room for";
  EXPECT_STREQ(argv[1], "two");
}

TEST(PlatformBare, FileCallsReachPathsOfAnyLength) {
  // Long enough for the \\?\ form on Windows.
  AnsiString folder = TempFolder() + test::UniqueName("bare");
  // Keeps the first folder before the path grows, since removing the tree has to begin there and
  // not at the deepest level.
  const AnsiString top = folder;
  while (folder.size() < 300) folder += "\\a-folder-name-of-some-length";
  // Each step adds 29 characters, so the path ends between 300 and 328, past the classic limit of
  // 260, while each single name stays short.
  test::MakeFolders(folder);
  const AnsiString file = folder + "\\uninstall.exe";
  test::WriteWholeFile(file, test::TextBytes("MZ"));
  EXPECT_TRUE(bare::FileExists(file.c_str()));
  EXPECT_FALSE(bare::FileExists(folder.c_str())) << "a folder is no file";
  EXPECT_FALSE(bare::IsLink(folder.c_str()));
  // The executable is still inside. The same call succeeds below once the file is gone.
  EXPECT_FALSE(bare::RemoveFolder(folder.c_str())) << "only an empty folder goes";
  EXPECT_TRUE(bare::RemoveFile(file.c_str()));
  EXPECT_FALSE(bare::FileExists(file.c_str()));
  EXPECT_TRUE(bare::RemoveFolder(folder.c_str()));
  EXPECT_FALSE(FolderExists(folder));
  char self[bare::kMaxText];
  ASSERT_TRUE(bare::ExecutablePath(self, sizeof self));
  EXPECT_EQ(self, ExecutablePath());
  EXPECT_FALSE(bare::ExecutablePath(self, 4)) << "a path that does not fit is refused";
  test::RemoveTree(top);
}

// The Windows programs are linked with unreferenced sections dropped; the
// runtime's TLS callbacks, which run a thread's thread-local destructors as
// it ends, must survive that.
TEST(PlatformRuntime, ThreadLocalDestructorRunsWhenItsThreadEnds) {
  // Static because a local class cannot use an automatic variable of the function around it;
  // atomic because another thread changes it.
  static std::atomic<int> destroyed{0};
  struct Marker {
    ~Marker() { ++destroyed; }
  };
  Thread([] { thread_local Marker marker; }).Join();
  EXPECT_EQ(destroyed.load(), 1);
}

// Threads that count under one lock and hand the turn to each other through
// the condition: a lost update or a lost wake-up shows as a wrong total or a hang.
TEST(PlatformThreads, LockAndConditionHandTheTurnAround) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 500;
  Mutex mutex;
  ConditionVariable turnChanged;
  int turn = 0;
  long total = 0;
  {
    std::vector<std::unique_ptr<Thread>> threads;
    for (int t = 0; t < kThreads; ++t) {
      // The thread number is captured by value, as the loop changes t while earlier threads are
      // already running. The rest is shared by reference and outlives the threads.
      threads.push_back(std::make_unique<Thread>([&, t] {
        for (int round = 0; round < kRounds; ++round) {
          std::unique_lock lock(mutex);
          // Checks the turn again under the lock after each wake-up, so a thread woken out of turn
          // goes back to waiting.
          turnChanged.Wait(lock, [&] { return turn % kThreads == t; });
          total += t + 1;
          ++turn;
          // Wakes all waiting threads, because only one of them has the next turn. Waking a single
          // one could pick the wrong thread, and then nobody would go on.
          turnChanged.NotifyAll();
        }
      }));
    }
    // Joining comes before turn and total are read, so they need no lock there.
    for (auto& thread : threads) thread->Join();
  }
  EXPECT_EQ(turn, kThreads * kRounds);
  // Thread t adds t + 1 in each round: 500 * (1 + 2 + 3 + 4) = 5000, after 2000 turns.
  EXPECT_EQ(total, long{kRounds} * (kThreads * (kThreads + 1) / 2));
  EXPECT_GE(HardwareThreads(), 1u);
}

// The answer is normally the one that lets a run go on, Ok or Yes; RetryCancel is the exception.
TEST(PlatformDialogs, DefaultAnswersOfARunWithoutADesktop) {
  EXPECT_EQ(DefaultAnswer(MessageButtons::Ok), MessageResult::Ok);
  EXPECT_EQ(DefaultAnswer(MessageButtons::OkCancel), MessageResult::Ok);
  EXPECT_EQ(DefaultAnswer(MessageButtons::YesNo), MessageResult::Yes);
  EXPECT_EQ(DefaultAnswer(MessageButtons::RetryCancel), MessageResult::Cancel) << "nothing retries forever";
}

}  // namespace
}  // namespace qvp::platform
