#include "builder/setup_writer.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <fstream>
#include <memory>
#include <system_error>

#include "archive/pak.h"
#include "base/errors.h"
#include "builder/native_files.h"
#include "platform/threads.h"

namespace qvp::builder {
namespace {

namespace fs = std::filesystem;

// How much content is packed at once: enough to keep every thread busy,
// little enough to hold in memory.
constexpr std::uint64_t kBatchBytes = 64ull * 1024 * 1024;
constexpr std::size_t kBatchEntries = 256;

std::uint64_t SourceSize(const PlannedEntry& entry) {
  if (entry.Source.empty()) return entry.Content.size();
  std::error_code ec;
  const auto size = fs::file_size(entry.Source, ec);
  if (ec) throw IoError("Cannot read file", entry.Source.string());
  return size;
}

std::vector<archive::PackedEntry> PackBatch(const std::vector<PlannedEntry>& entries, std::size_t first,
                                            std::size_t count, unsigned threads) {
  std::vector<archive::PackedEntry> packed(count);
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::atomic<bool> failed{false};
  auto work = [&] {
    for (std::size_t k; !failed && (k = next++) < count;) {
      try {
        const PlannedEntry& entry = entries[first + k];
        if (entry.Source.empty()) {
          packed[k] = archive::PackContent(entry.Content.data(), entry.Content.size());
        } else {
          const Buffer content = ReadNativeFile(entry.Source);
          packed[k] = archive::PackContent(content.data(), content.size());
        }
      } catch (...) {
        if (!failed.exchange(true)) failure = std::current_exception();
      }
    }
  };
  const unsigned workers = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(count)));
  std::vector<std::unique_ptr<platform::Thread>> pool;
  for (unsigned t = 1; t < workers; ++t) pool.push_back(std::make_unique<platform::Thread>(work));
  work();
  for (auto& t : pool) t->Join();
  if (failure) std::rethrow_exception(failure);
  return packed;
}

}  // namespace

void AppendSetupArchive(const fs::path& file, const std::vector<PlannedEntry>& entries, unsigned threads) {
  const AnsiString path = file.string();
  archive::TPak pak(path, true, false);
  for (const PlannedEntry& entry : entries) pak.AddEntry(entry.Name, "", entry.Group);

  std::size_t next = 0;
  while (next < entries.size()) {
    const std::uint64_t size = SourceSize(entries[next]);
    if (size >= archive::LargeEntryLimit) {
      // Large files are stored as they are, copied in chunks.
      std::ifstream in(entries[next].Source, std::ios::binary);
      if (size > UINT32_MAX || !in) throw IoError("Cannot read file", entries[next].Source.string());
      const bool written = pak.WriteRawEntry(
          static_cast<int>(next), static_cast<std::uint32_t>(size), [&](std::uint8_t* data, std::size_t n) {
            in.read(reinterpret_cast<char*>(data), static_cast<std::streamsize>(n));
            return static_cast<std::size_t>(in.gcount());
          });
      if (!written) throw IoError("Cannot write the setup archive", path);
      ++next;
      continue;
    }
    std::size_t count = 1;
    std::uint64_t bytes = size;
    while (next + count < entries.size() && count < kBatchEntries && bytes < kBatchBytes) {
      const std::uint64_t more = SourceSize(entries[next + count]);
      if (more >= archive::LargeEntryLimit) break;
      bytes += more;
      ++count;
    }
    const std::vector<archive::PackedEntry> packed = PackBatch(entries, next, count, threads);
    for (std::size_t k = 0; k < count; ++k) {
      const int index = static_cast<int>(next + k);
      if (!pak.WritePackedEntry(index, packed[k]) && packed[k].OrigSize > 0)
        throw IoError("Cannot write the setup archive", path);
    }
    next += count;
  }
  if (!pak.WriteDirectory()) throw IoError("Cannot write the setup archive", path);
  pak.Close();
}

}  // namespace qvp::builder
