/*
 * Gives tests unique names, files, folders, links and repeatable bytes, and holds the program
 * paths that main stores before the tests run. Whole files are read and written through the
 * platform layer, while folders and links go through std::filesystem on paths from NativePath. A
 * file that cannot be written or read fails the test, but a refused link only returns false, so
 * the caller decides.
 */
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "platform/file.h"
#include "platform/system.h"

namespace qvp::test {

using platform::File;
using platform::FileAccess;
using platform::FileCreation;
using platform::FileShare;

AnsiString UniqueName(const char* stem) {
  // Test programs run side by side: a token of this process keeps their names apart.
  static const std::string token = std::to_string(std::random_device{}() % 1000000);
  // Atomic, so two threads never draw the same number: stem "log" with token 4711 gives
  // qvptest-log-4711-0, then qvptest-log-4711-1.
  static std::atomic<unsigned> counter{0};
  return AnsiString("qvptest-") + stem + "-" + token + "-" + std::to_string(counter++);
}

// Only the path is made here; no file exists until the test writes one.
ScratchFile::ScratchFile(const char* stem, const char* extension) {
  path_ = platform::TempFolder() + UniqueName(stem) + extension;
}

ScratchFile::~ScratchFile() { platform::RemoveFile(path_); }

void WriteWholeFile(const AnsiString& path, const Buffer& data) {
  // A failed ASSERT leaves only this helper; the calling test runs on unless it checks for the
  // failure.
  ASSERT_TRUE(platform::WriteWholeFile(path, data.data(), data.size())) << path;
}

Buffer ReadWholeFile(const AnsiString& path) {
  auto file = File::Open(path, FileAccess::Read, FileShare::Shared, FileCreation::OpenExisting);
  if (!file) {
    // ASSERT needs a void function, so failures here are recorded and a buffer is still returned.
    ADD_FAILURE() << "cannot open " << path;
    return {};
  }
  Buffer data(static_cast<std::size_t>(file->Length()));
  EXPECT_EQ(file->Read(data.data(), data.size()), data.size());
  return data;
}

void WriteZeroFile(const AnsiString& path, std::int64_t size) {
  auto file = File::Open(path, FileAccess::ReadWrite, FileShare::Exclusive, FileCreation::CreateAlways);
  ASSERT_TRUE(file) << path;
  // For size 5 this seeks to 4 and writes one byte, which sets the length; size must be at least
  // 1.
  ASSERT_TRUE(file->Seek(size - 1));
  const std::uint8_t zero = 0;
  ASSERT_EQ(file->Write(&zero, 1), 1u);
}

Buffer NoiseBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  Buffer data(size);
  // The standard fixes mt19937's sequence, so a seed gives the same bytes on every platform.
  for (auto& b : data) b = static_cast<std::uint8_t>(random());
  return data;
}

Buffer TextLike(std::size_t size, std::uint32_t seed) {
  static const char* const kWords[] = {"install", "the ",   "game ", "folder", "file ",  "setup ",
                                       "player ", "level ", "data ", "\r\n",   "patch ", "archive "};
  Buffer text;
  text.reserve(size);
  std::uint32_t state = seed * 2654435761u + 1;
  while (text.size() < size) {
    state = state * 1103515245u + 12345u;
    // The low bits of such a generator repeat quickly, so the upper half picks the word: seed 0
    // gives state 1103527590, upper half 16838, index 2, "game ".
    const char* word = kWords[(state >> 16) % 12];
    text.insert(text.end(), word, word + std::char_traits<char>::length(word));
  }
  // The last word may run past size and is cut.
  text.resize(size);
  return text;
}

void MakeFolders(const AnsiString& path) {
  std::error_code ec;
  std::filesystem::create_directories(NativePath(path), ec);
  ASSERT_FALSE(ec) << path;
}

void RemoveTree(const AnsiString& path) {
  if (path.empty()) return;
  const std::string native = NativePath(path);
  // Checked again after conversion, as the native form is what gets removed.
  if (native.empty() || native == "." || native == "/") return;
  std::error_code ec;
  // Errors are dropped, so a failed clean-up does not fail the test.
  std::filesystem::remove_all(native, ec);
}

bool MakeFolderLink(const AnsiString& link, const AnsiString& target) {
  // Under emulated 32-bit Wine a refused link takes the test program down with it.
  if (std::getenv("QVP_TEST_NO_LINKS")) return false;
  std::error_code ec;
  std::filesystem::create_directory_symlink(NativePath(target), NativePath(link), ec);
  return !ec;
}

bool MakeFileLink(const AnsiString& link, const AnsiString& target) {
  if (std::getenv("QVP_TEST_NO_LINKS")) return false;
  std::error_code ec;
  std::filesystem::create_symlink(NativePath(target), NativePath(link), ec);
  return !ec;
}

bool MakeHardLink(const AnsiString& link, const AnsiString& target) {
  if (std::getenv("QVP_TEST_NO_LINKS")) return false;
  std::error_code ec;
  std::filesystem::create_hard_link(NativePath(target), NativePath(link), ec);
  return !ec;
}

// Stops at the first zero byte, which is not copied.
Buffer TextBytes(const char* text) { return Buffer(text, text + std::strlen(text)); }

std::string TextOf(const Buffer& bytes) { return std::string(bytes.begin(), bytes.end()); }

namespace {
// Empty until set, and unlocked: set them before any thread reads them.
AnsiString stubPath;
AnsiString builderPath;
AnsiString finaliserPath;
}  // namespace

const AnsiString& StubPath() { return stubPath; }
void SetStubPath(const AnsiString& path) { stubPath = path; }
const AnsiString& BuilderPath() { return builderPath; }
void SetBuilderPath(const AnsiString& path) { builderPath = path; }
const AnsiString& FinaliserPath() { return finaliserPath; }
void SetFinaliserPath(const AnsiString& path) { finaliserPath = path; }

}  // namespace qvp::test
