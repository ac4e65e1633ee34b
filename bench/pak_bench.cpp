// Throughput of archive verification and extraction: builds a setup archive
// of compressible and incompressible entries in the temporary folder, then
// times VerifyEntry and ExtractEntry over all of them (best of five passes).
// Usage: pak_bench [MiB, default 256]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "archive/block_writer.h"
#include "archive/pak.h"
#include "platform/file.h"
#include "platform/system.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename F>
double BestSeconds(F&& pass) {
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    const auto start = Clock::now();
    pass();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qvp;
  const int mib = argc > 1 ? std::atoi(argv[1]) : 256;
  const AnsiString path = platform::TempFolder() + "qvp-pak-bench.bin";
  std::mt19937 random(1);
  std::uint64_t total = 0;
  {
    archive::EntryArchiveWriter pak(path, true);
    Buffer entry(1u << 20);
    for (int i = 0; i < mib; ++i) {
      // Every other entry is text-like (compresses about 4:1), the rest is noise (stored raw).
      for (auto& b : entry) b = static_cast<std::uint8_t>(i % 2 ? random() : 'a' + random() % 16);
      const int index = pak.AddEntry("entry" + std::to_string(i), "", 1);
      pak.WriteEntry(index, entry.data(), entry.size());
      total += entry.size();
    }
    pak.WriteDirectory();
  }
  archive::TPak pak(path);
  const double verify = BestSeconds([&] {
    for (int i = 0; i < pak.FileCount(); ++i)
      if (!pak.VerifyEntry(i)) std::abort();
  });
  const double extract = BestSeconds([&] {
    for (int i = 0; i < pak.FileCount(); ++i)
      if (!pak.ExtractEntry(i)) std::abort();
  });
  const double mb = static_cast<double>(total) / (1 << 20);
  std::printf("%d entries, %.0f MiB of content\n", pak.FileCount(), mb);
  std::printf("VerifyEntry  %8.1f MiB/s\n", mb / verify);
  std::printf("ExtractEntry %8.1f MiB/s\n", mb / extract);
  platform::RemoveFile(path);
  return 0;
}
