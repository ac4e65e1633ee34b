// Cost of patching a VFS archive: adds files of random sizes under folder
// paths into a fresh archive and reports MB and files per second, then
// times the digest over a large archive against a plain read of the same file.
// Usage: vfs_bench [FILES=10000] [MIN_KB=1] [MAX_KB=1024] [BLOCK_SIZE=65536] [BLOCKS=100000]
// [DIGEST_MIB=1024]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "platform/file.h"
#include "platform/system.h"
#include "vfs/create.h"
#include "vfs/vfs_file.h"

namespace {

using Clock = std::chrono::steady_clock;

// The clock is steady, so a change of the system time during a run cannot distort a result.
double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A missing argument gives the fallback, but text that is not a number gives 0, as atol does.
long Arg(int argc, char** argv, int i, long fallback) { return argc > i ? std::atol(argv[i]) : fallback; }

// Half text-like content that compresses, half noise that is stored raw.
qvp::Buffer Content(std::mt19937& random, std::size_t size, bool noise) {
  // The noise takes one generator call per byte. This is slow, so callers build content before
  // they start the clock.
  qvp::Buffer data(size);
  if (noise) {
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
  } else {
    static const char words[] = "archive block chain folder digest index record piece ";
    // The modulus 54 is the size of the array: 53 characters and the terminating zero, so the
    // index stays inside it. Steps of 7 alone would repeat every 54 bytes; i / 13 shifts the
    // pattern as it goes. For i = 13 the index is (91 + 1) % 54 = 38, the "x" of "index".
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(words[(i * 7 + i / 13) % 54]);
  }
  return data;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qvp;
  const long files = Arg(argc, argv, 1, 10000);
  const long minKb = Arg(argc, argv, 2, 1);
  const long maxKb = Arg(argc, argv, 3, 1024);
  const auto blockSize = static_cast<std::uint32_t>(Arg(argc, argv, 4, 65536));
  const auto blocks = static_cast<std::int32_t>(Arg(argc, argv, 5, 100000));
  const long digestMib = Arg(argc, argv, 6, 1024);
  // An optional seventh argument sets the number of folders. It is at least 1 because i % folders
  // below would otherwise divide by zero.
  const long folders = std::max(1L, Arg(argc, argv, 7, 100));
  const AnsiString path = platform::TempFolder() + "qvp-vfs-bench.vfs";

  try {
    if (!vfs::CreateVfsArchive(path, {blockSize, blocks, 256, "bench"})) return 1;
    vfs::TVFSFile archive;
    archive.Open(path, true);
    // The fixed seed gives the same sizes and noise on every run with the same arguments, so runs
    // can be compared.
    std::mt19937 random(42);
    std::uint64_t bytes = 0;
    double storing = 0;
    for (long i = 0; i < files; ++i) {
      // Both limits are included: the defaults give 1 + random % 1024, so 1 to 1024 KiB. MAX_KB
      // must not be below MIN_KB, or the divisor is no longer a valid range.
      const std::size_t size =
          static_cast<std::size_t>(minKb +
                                   static_cast<long>(random() % static_cast<unsigned>(maxKb - minKb + 1))) *
          1024;
      const Buffer data = Content(random, size, i % 2 == 1);
      const long folder = i % folders;
      // Two folder levels come from one number: with 100 folders, file 1234 has folder 34 and
      // becomes "d4\s3\f1234.dat". The file number keeps the names distinct, so no file replaces
      // another.
      const std::string name = "d" + std::to_string(folder % 10) + "\\s" + std::to_string(folder / 10) +
                               "\\f" + std::to_string(i) + ".dat";
      // Timing starts after the content and the name exist, so only StoreFile is measured.
      const auto start = Clock::now();
      archive.Tree().StoreFile(name, data.data(), data.size());
      storing += Since(start);
      bytes += size;
    }
    // Saving is timed apart from storing; the rates printed first leave it out.
    auto start = Clock::now();
    archive.Save(false);
    const double saving = Since(start);
    std::printf(
        "added %ld files, %.1f MB, in %.2f s: %.1f MB/s, %.0f files/s (block size %u, %d blocks, %d in "
        "use)\n",
        files, static_cast<double>(bytes) / 1e6, storing, static_cast<double>(bytes) / 1e6 / storing,
        static_cast<double>(files) / storing, blockSize, blocks, archive.Header().UsedBlocks);
    // The count is converted to double before it is multiplied: 100000 blocks of 65536 bytes are
    // more than 32 bits can hold.
    std::printf("save (header, digest over %.1f MB, hash index): %.2f s\n",
                static_cast<double>(archive.DataStart()) / 1e6 +
                    static_cast<double>(archive.Header().UsedBlocks) * blockSize / 1e6,
                saving);
    archive.Close();
    platform::RemoveFile(path);
    platform::RemoveFile(vfs::HashIndexPath(path));

    if (digestMib <= 0) return 0;
    // A large archive: blocks of noise written straight after the tables.
    const std::uint32_t bigBlock = 1u << 20;
    // With blocks of 1 MiB, the number of blocks equals the size asked for in MiB.
    if (!vfs::CreateVfsArchive(path, {bigBlock, static_cast<std::int32_t>(digestMib), 16, "digest"}))
      return 1;
    {
      auto file = platform::File::Open(path, platform::FileAccess::ReadWrite, platform::FileShare::Shared,
                                       platform::FileCreation::OpenExisting);
      file->SeekEnd();
      // One block of noise is made once and written again and again, which keeps the filling of a
      // large archive quick.
      const Buffer noise = Content(random, bigBlock, true);
      for (long i = 0; i < digestMib; ++i) file->Write(noise.data(), noise.size());
    }
    auto file = platform::File::Open(path, platform::FileAccess::Read, platform::FileShare::Shared,
                                     platform::FileCreation::OpenExisting);
    const double mb = static_cast<double>(file->Length()) / 1e6;
    Buffer piece(262144);
    start = Clock::now();
    // The first short read ends the loop. It is either the last partial piece or, when the length
    // is a multiple of 256 KiB, a read of nothing.
    while (file->Read(piece.data(), piece.size()) == piece.size()) {
    }
    const double reading = Since(start);
    // The plain reader lets go of the file before the archive opens it, and opening stays outside
    // the digest's time.
    file.reset();
    vfs::TVFSFile big;
    big.OpenForReading(path, false);
    start = Clock::now();
    big.ComputeDigest();
    const double digesting = Since(start);
    std::printf("digest over %.0f MB: %.2f s (%.0f MB/s); plain read of the same file: %.2f s (%.0f MB/s)\n",
                mb, digesting, mb / digesting, reading, mb / reading);
    big.Close();
    platform::RemoveFile(path);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vfs_bench: %s\n", e.what());
    return 1;
  }
}
