// Walks that delete, raced by someone who swaps a folder of the installation
// for a link to a folder outside it, again and again while the walk runs.
// Checking for links and then deleting by path would lose files outside;
// deleting through open folders never reaches them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/folders.h"
#include "platform/system.h"
#include "support/scratch.h"
#include "uninstall/uninstall_list.h"

namespace qvp {
namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 3000;

class DeleteRace : public ::testing::Test {
 protected:
  void SetUp() override {
    base = platform::TempFolder() + test::UniqueName("race");
    product = base + "\\Product";
    outside = base + "\\Outside";
    test::MakeFolders(product + "\\sub");
    test::MakeFolders(outside);
    Fill(outside);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove(Native(product + "\\sub"), ec);  // a link left by the swapper
    test::RemoveTree(base);
  }

  static std::string Native(const AnsiString& path) { return test::NativePath(path); }
  static void Fill(const AnsiString& folder) {
    for (int i = 0; i < kFiles; ++i) std::ofstream(Native(folder) + "/f" + std::to_string(i) + ".dat") << i;
  }
  int CountOutside() const {
    int n = 0;
    for (const auto& entry : fs::directory_iterator(Native(outside))) n += entry.is_regular_file() ? 1 : 0;
    return n;
  }

  // Swaps sub\ for a link to the outside folder and back, as fast as it can, until stopped.
  void Swap(std::atomic<bool>& stop) const {
    const fs::path sub = Native(product + "\\sub"), real = Native(product + "\\sub-real");
    std::error_code ec;
    while (!stop) {
      fs::rename(sub, real, ec);
      fs::create_directory_symlink(Native(outside), sub, ec);
      std::this_thread::yield();
      fs::remove(sub, ec);
      fs::rename(real, sub, ec);
    }
  }

  // Runs removal rounds against the swapper for about the given time; the rounds made.
  template <typename Round>
  int Race(std::chrono::milliseconds time, Round round) {
    int rounds = 0;
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
      std::error_code ec;
      fs::remove(Native(product + "\\sub"), ec);  // a link, if the swapper left one
      fs::create_directories(Native(product + "\\sub\\deeper"), ec);
      Fill(product + "\\sub");
      std::atomic<bool> stop{false};
      std::thread swapper([&] { Swap(stop); });
      round();
      stop = true;
      swapper.join();
      ++rounds;
    }
    return rounds;
  }

  AnsiString base, product, outside;
};

TEST_F(DeleteRace, TheUninstallersFilesNeverReachBeyondAFolderSwappedForALink) {
  std::vector<AnsiString> paths;
  for (int i = 0; i < kFiles; ++i) paths.push_back(product + "\\sub\\f" + std::to_string(i) + ".dat");
  long removed = 0;  // the product's own files still go whenever the way is clear
  const int rounds = Race(std::chrono::milliseconds(3000), [&] {
    uninstall::RemoveFiles(paths, product);
    for (const char* folder : {"\\sub", "\\sub-real"}) {
      std::error_code ec;
      if (fs::is_symlink(Native(product + folder), ec) || !fs::is_directory(Native(product + folder), ec))
        continue;
      int left = 0;
      for (const auto& entry : fs::directory_iterator(Native(product + folder), ec))
        left += entry.is_regular_file() ? 1 : 0;
      if (!ec) removed += kFiles - left;
    }
  });
  EXPECT_GT(removed, 0);
  const int left = CountOutside();
  EXPECT_EQ(left, kFiles) << "after " << rounds << " rounds";
  std::printf("uninstaller's files: %d rounds of %d files raced, %d of %d files outside left\n", rounds,
              kFiles, left, kFiles);
}

TEST_F(DeleteRace, AFolderBelowASwappedOneIsNeverReachedThroughTheLink) {
  // The script removes sub\\deeper; outside holds a deeper of its own, which the link would lead to.
  test::MakeFolders(outside + "\\deeper");
  Fill(outside + "\\deeper");
  const int rounds = Race(std::chrono::milliseconds(2000), [&] {
    for (int i = 0; i < 200; ++i) engine::DeleteFolderTree(product + "\\sub\\deeper", product);
  });
  int left = 0;
  for (const auto& entry : fs::directory_iterator(Native(outside + "\\deeper")))
    left += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(left, kFiles) << "after " << rounds << " rounds";
  std::printf("folders below a swapped one: %d rounds of 200 raced, %d of %d files outside left\n", rounds,
              left, kFiles);
}

TEST_F(DeleteRace, AFolderTreeRemovalNeverReachesBeyondAFolderSwappedForALink) {
  const int rounds =
      Race(std::chrono::milliseconds(2000), [&] { engine::DeleteFolderTree(product + "\\sub"); });
  const int left = CountOutside();
  EXPECT_EQ(left, kFiles) << "after " << rounds << " rounds";
  std::printf("folder trees: %d rounds raced, %d of %d files outside left\n", rounds, left, kFiles);
}

}  // namespace
}  // namespace qvp
