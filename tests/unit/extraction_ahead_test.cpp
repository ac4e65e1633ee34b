// Writing a file group whose blocks are decoded ahead on several threads:
// the files are the ones one decoder writes, damage in one block fails the
// run as it does with one decoder, and a write that fails (a full disk, a
// folder in the way) is asked about with the decoders stopped on Cancel.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archive/pak.h"
#include "base/errors.h"
#include "builder/setup_writer.h"
#include "engine/extraction.h"
#include "engine/run_state.h"
#include "platform/file.h"
#include "platform/system.h"
#include "support/engine_fixture.h"
#include "support/file_size_limit.h"

namespace qvp::engine {
namespace {

using archive::Compression;

// Small blocks, so that a few MiB make many for the decoders to share.
constexpr std::uint32_t kBlock = 256 * 1024;
constexpr std::uint32_t kBig = 900 * 1024;

// A program the builder packs through the call filter.
Buffer Program(std::size_t size) {
  Buffer program = test::TextBytes("MZ");
  for (std::uint32_t i = 0; program.size() < size; ++i) {
    const Buffer code = test::TextLike(40, i % 50);
    program.insert(program.end(), code.begin(), code.end());
    program.push_back(0xE8);
    for (int b = 0; b < 4; ++b) program.push_back(static_cast<std::uint8_t>((0x1000u - 45 * i) >> (8 * b)));
  }
  return program;
}

// Group 1 in table order: text over several packed blocks, a file that
// does not pack (a raw block), a program, one entry across blocks in the
// middle, a repeat of the first file, an empty one, more text after.
std::vector<builder::PlannedEntry> Entries() {
  std::vector<builder::PlannedEntry> entries;
  for (std::uint32_t i = 0; i < 24; ++i)
    entries.push_back({"text\\page" + std::to_string(i) + ".txt", 1, test::TextLike(20000 + 997 * i, i), {}});
  entries.push_back({"media\\noise.ogg", 1, test::NoiseBytes(300000, 5), {}});
  entries.push_back({"bin\\tool.exe", 1, Program(400000), {}});
  entries.push_back({"big.dat", 1, test::TextLike(kBig, 77), {}});
  entries.push_back({"copy\\page0.txt", 1, test::TextLike(20000, 0), {}});
  entries.push_back({"empty.txt", 1, {}, {}});
  for (std::uint32_t i = 0; i < 24; ++i)
    entries.push_back(
        {"more\\page" + std::to_string(i) + ".txt", 1, test::TextLike(30000 + 311 * i, 50 + i), {}});
  entries.push_back({"other.txt", 2, test::TextLike(1000, 99), {}});
  return entries;
}

// How many threads the process runs; -1 where that cannot be read.
int RunningThreads() {
#ifdef _WIN32
  return -1;
#else
  int count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
#endif
}

// A joined thread has ended, but the system may list it a moment longer:
// the count is read again for a while before it is taken as it stands.
int ThreadsOnceSettled(int expected) {
  int count = RunningThreads();
  for (int i = 0; i < 200 && count != expected; ++i) {
    platform::SleepMs(10);
    count = RunningThreads();
  }
  return count;
}

class ExtractionAhead : public test::EngineFixture, public ::testing::WithParamInterface<Compression> {
 protected:
  void SetUp() override {
    test::EngineFixture::SetUp();
    entries = Entries();
    path = root + "\\setup.dat";
    test::WriteWholeFile(path, test::TextBytes("MZ stand-in for the stub"));
    builder::ArchiveSettings settings;
    settings.Method = GetParam();
    settings.BlockSize = kBlock;
    builder::AppendSetupArchive(test::NativePath(path), entries, 2, settings);
  }

  // What a run with this many decoders leaves: the files of group 1 that
  // exist (empty for one that does not), what it logged, what it threw.
  struct Outcome {
    std::vector<Buffer> files;
    std::vector<AnsiString> logged;
    std::vector<WideString> statuses;
    AnsiString error;
    bool operator==(const Outcome&) const = default;
  };
  // prepare runs once the folder is cleared, before the group is written.
  Outcome Extract(unsigned decoders, const std::function<void()>& prepare = {}) {
    test::RemoveTree(InstallDir());
    run.UninstallList.Clear();
    run.SetupFailed = false;
    run.Decoders = decoders;
    if (prepare) prepare();
    const std::size_t statusesBefore = view.Statuses().size();
    Outcome outcome;
    const int threadsBefore = RunningThreads();
    {
      archive::TPak pak(path);
      try {
        ExtractGroup(run, pak, InstallDir(), 1);
      } catch (const Error& e) {
        outcome.error = e.what();
      }
      EXPECT_EQ(ThreadsOnceSettled(threadsBefore), threadsBefore)
          << "every decoder has ended once the group is left";
    }
    for (const auto& entry : entries) {
      if (entry.Group != 1) continue;
      const AnsiString file = InstallDir() + "\\" + entry.Name;
      outcome.files.push_back(platform::FileExists(file) ? test::ReadWholeFile(file) : Buffer{});
    }
    outcome.logged = run.UninstallList.Files;
    const std::vector<WideString> statuses = view.Statuses();
    outcome.statuses.assign(statuses.begin() + static_cast<std::ptrdiff_t>(statusesBefore), statuses.end());
    return outcome;
  }

  // The index in table order of the group-1 entry a message names.
  std::size_t Named(const AnsiString& error) const {
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (error.size() > entries[i].Name.size() &&
          error.compare(error.size() - entries[i].Name.size(), AnsiString::npos, entries[i].Name) == 0)
        return i;
    return entries.size();
  }

  std::vector<builder::PlannedEntry> entries;
  AnsiString path;
};

TEST_P(ExtractionAhead, FilesAreTheOnesOneDecoderWrites) {
  {
    archive::TPak pak(path);
    std::size_t packed = 0;
    for (const archive::TPakBlock& block : pak.Blocks()) packed += block.Method != archive::BlockMethod::Raw;
    ASSERT_GT(packed, 4u) << "blocks enough for the decoders to share";
  }
  const Outcome alone = Extract(1);
  EXPECT_TRUE(alone.error.empty()) << alone.error;
  for (std::size_t i = 0; i < alone.files.size(); ++i) EXPECT_EQ(alone.files[i], entries[i].Content) << i;
  for (const unsigned decoders : {2u, 3u, 8u})
    EXPECT_TRUE(Extract(decoders) == alone) << decoders << " decoders";
}

// Damage in a block the decoders reach while the walk is still in earlier
// ones (say a disc that reads wrong after start-up checked it): the run
// fails on the same entry as with one decoder, with the same message, and
// no file after it is written.
TEST_P(ExtractionAhead, DamageInOneBlockFailsTheRunAsWithOneDecoder) {
  std::vector<archive::TPakBlock> blocks;
  // The packed blocks group 1's entries begin in, in order.
  std::vector<std::size_t> packed;
  {
    archive::TPak pak(path);
    blocks = pak.Blocks();
    for (const archive::TPakFile& entry : pak.Entries())
      if (entry.Group == 1 && entry.InBlocks() && blocks[entry.Block].Method != archive::BlockMethod::Raw &&
          (packed.empty() || packed.back() < entry.Block))
        packed.push_back(entry.Block);
  }
  const Buffer intact = test::ReadWholeFile(path);
  // Packed blocks early, in the middle (among the program's and the large
  // entry's) and last: each damaged in its middle.
  ASSERT_GE(packed.size(), 3u);
  for (const std::size_t damaged : {packed[1], packed[packed.size() / 2], packed.back()}) {
    SCOPED_TRACE("block " + std::to_string(damaged));
    Buffer bytes = intact;
    bytes[static_cast<std::size_t>(blocks[damaged].Offset + blocks[damaged].StoredSize / 2)] ^= 0x55;
    test::WriteWholeFile(path, bytes);
    const Outcome alone = Extract(1);
    const std::size_t failed = Named(alone.error);
    ASSERT_LT(failed, entries.size()) << "the message names the entry: " << alone.error;
    for (std::size_t i = failed; i < alone.files.size(); ++i)
      EXPECT_TRUE(alone.files[i].empty()) << entries[i].Name << " is not written";
    EXPECT_EQ(alone.files[0], entries[0].Content);
    for (const unsigned decoders : {2u, 4u})
      EXPECT_TRUE(Extract(decoders) == alone) << decoders << " decoders";
  }
  test::WriteWholeFile(path, intact);
}

// A file that cannot be written while the decoders are ahead of it: Retry
// and Cancel as with one decoder. Cancel ends the group with no later file
// and every decoder stopped; Retry once the cause is gone reads the entry
// again and writes every file whole.
TEST_P(ExtractionAhead, AFailedWriteIsAskedAboutWithTheDecodersAhead) {
  const AnsiString big = InstallDir() + "\\big.dat";
  struct Blocker {
    const char* what;
    std::function<void()> block;
    std::function<void()> unblock;
  };
  std::vector<Blocker> blockers = {{"a folder in the file's place", [&] { test::MakeFolders(big); },
                                    [&] { std::filesystem::remove(test::NativePath(big)); }}};
#ifndef _WIN32
  // Files beyond this size stop part-way, as on a disk that fills up: only the large entry.
  test::FileSizeLimit limit;
  blockers.push_back({"a full disk", [&] { limit.Set(kBig / 2); }, [&] { limit.Lift(); }});
#endif
  const Outcome whole = Extract(1);
  std::size_t bigIndex = 0;
  while (entries[bigIndex].Name != "big.dat") ++bigIndex;
  for (const Blocker& blocker : blockers) {
    SCOPED_TRACE(blocker.what);
    int asked = 0;
    channel.Retry = [&](const AnsiString& text, const AnsiString&) {
      EXPECT_NE(text.find(big), AnsiString::npos) << text;
      ++asked;
      return false;
    };
    const Outcome cancelled = Extract(4, blocker.block);
    blocker.unblock();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(run.SetupFailed);
    for (std::size_t i = 0; i < cancelled.files.size(); ++i)
      EXPECT_EQ(cancelled.files[i], i < bigIndex ? entries[i].Content : Buffer{}) << entries[i].Name;
    EXPECT_EQ(cancelled.logged.size(), bigIndex);

    asked = 0;
    channel.Retry = [&](const AnsiString&, const AnsiString&) {
      if (++asked == 2) blocker.unblock();
      return asked <= 3;
    };
    const Outcome retried = Extract(4, blocker.block);
    blocker.unblock();
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(run.SetupFailed);
    EXPECT_TRUE(retried.files == whole.files);
    EXPECT_EQ(retried.logged, whole.logged);
  }
}

INSTANTIATE_TEST_SUITE_P(Extraction, ExtractionAhead, ::testing::Values(Compression::Lzma, Compression::Zlib),
                         [](const auto& param) {
                           return param.param == Compression::Lzma ? "Lzma" : "Zlib";
                         });

}  // namespace
}  // namespace qvp::engine
