#include "builder/setup_writer.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <fstream>
#include <functional>
#include <memory>
#include <system_error>

#include "archive/block_writer.h"
#include "archive/crc32.h"
#include "archive/lzma.h"
#include "archive/pak.h"
#include "archive/pak_format.h"
#include "archive/x86_filter.h"
#include "base/errors.h"
#include "builder/native_files.h"
#include "platform/system.h"
#include "platform/threads.h"

namespace qvp::builder {
namespace {

namespace fs = std::filesystem;

// How much content is packed at once: enough to keep every thread busy,
// little enough to hold in memory.
constexpr std::uint64_t kBatchBytes = 64ull * 1024 * 1024;
constexpr std::size_t kBatchEntries = 256;
constexpr std::size_t kPackedTableFrom = 4096;

std::uint64_t SourceSize(const PlannedEntry& entry) {
  if (entry.Source.empty()) return entry.Content.size();
  std::error_code ec;
  const auto size = fs::file_size(entry.Source, ec);
  if (ec) throw IoError("Cannot read file", entry.Source.string());
  return size;
}

// Runs job(0) .. job(count - 1) on up to threads threads; the first failure is raised once all have stopped.
void RunOnThreads(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& job) {
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::atomic<bool> failed{false};
  auto work = [&] {
    for (std::size_t k; !failed && (k = next++) < count;) {
      try {
        job(k);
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
}

std::vector<archive::PackedEntry> PackBatch(const std::vector<PlannedEntry>& entries, std::size_t first,
                                            std::size_t count, unsigned threads) {
  std::vector<archive::PackedEntry> packed(count);
  RunOnThreads(count, threads, [&](std::size_t k) {
    const PlannedEntry& entry = entries[first + k];
    if (entry.Source.empty()) {
      packed[k] = archive::PackContent(entry.Content.data(), entry.Content.size());
    } else {
      const Buffer content = ReadNativeFile(entry.Source);
      packed[k] = archive::PackContent(content.data(), content.size());
    }
  });
  return packed;
}

// A piece of one entry's content that lies in a block.
struct Span {
  std::size_t Entry = 0;
  std::uint64_t From = 0;
  std::uint32_t Length = 0;
};

struct PlannedBlock {
  std::vector<Span> Spans;
  std::uint32_t Size = 0;
};

struct BlockPlan {
  std::vector<PlannedBlock> Blocks;
  std::vector<std::uint32_t> FirstBlock;   // per entry; kNoBlock for an empty one
  std::vector<std::uint32_t> BlockOffset;  // per entry
};

// The entries laid end to end, group by group, cut into blocks.
BlockPlan PlanBlocks(const std::vector<PlannedEntry>& entries, const std::vector<std::uint64_t>& sizes,
                     std::uint32_t blockSize, bool solid) {
  BlockPlan plan;
  plan.FirstBlock.assign(entries.size(), archive::kNoBlock);
  plan.BlockOffset.assign(entries.size(), 0);
  bool anyBlock = false;
  std::uint16_t group = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (sizes[i] == 0) continue;
    const bool fresh = !anyBlock || !solid || entries[i].Group == 0 || entries[i].Group != group;
    if (fresh || plan.Blocks.back().Size == blockSize) plan.Blocks.emplace_back();
    anyBlock = true;
    group = entries[i].Group;
    plan.FirstBlock[i] = static_cast<std::uint32_t>(plan.Blocks.size() - 1);
    plan.BlockOffset[i] = plan.Blocks.back().Size;
    for (std::uint64_t from = 0; from < sizes[i];) {
      if (plan.Blocks.back().Size == blockSize) plan.Blocks.emplace_back();
      PlannedBlock& block = plan.Blocks.back();
      const auto n =
          static_cast<std::uint32_t>(std::min<std::uint64_t>(sizes[i] - from, blockSize - block.Size));
      block.Spans.push_back({i, from, n});
      block.Size += n;
      from += n;
    }
  }
  return plan;
}

bool IsX86Program(const PlannedEntry& entry) {
  std::uint8_t head[20] = {};
  std::size_t got = 0;
  if (entry.Source.empty()) {
    got = std::min(entry.Content.size(), sizeof head);
    std::copy_n(entry.Content.begin(), got, head);
  } else {
    std::ifstream in(entry.Source, std::ios::binary);
    in.read(reinterpret_cast<char*>(head), sizeof head);
    got = static_cast<std::size_t>(in.gcount());
  }
  return archive::LooksLikeX86Program(head, got);
}

// The block's content, read from its sources.
Buffer LoadBlock(const std::vector<PlannedEntry>& entries, const PlannedBlock& block) {
  Buffer content(block.Size);
  std::size_t at = 0;
  for (const Span& span : block.Spans) {
    const PlannedEntry& entry = entries[span.Entry];
    if (entry.Source.empty()) {
      std::copy_n(entry.Content.begin() + static_cast<std::ptrdiff_t>(span.From), span.Length,
                  content.begin() + static_cast<std::ptrdiff_t>(at));
    } else {
      std::ifstream in(entry.Source, std::ios::binary);
      in.seekg(static_cast<std::streamoff>(span.From));
      in.read(reinterpret_cast<char*>(content.data() + at), span.Length);
      if (!in || static_cast<std::uint64_t>(in.gcount()) != span.Length)
        throw IoError("Cannot read file (did it change while the setup was built?)", entry.Source.string());
    }
    at += span.Length;
  }
  return content;
}

// Why a write failed, as the system tells it (a full disk among others).
[[noreturn]] void WriteFailed(const AnsiString& path) {
  throw IoError("Cannot write the setup archive (" + platform::LastSystemErrorMessage() + ")", path);
}

unsigned WriteInBlocks(const AnsiString& path, const fs::path& target,
                       const std::vector<PlannedEntry>& entries, unsigned threads,
                       const ArchiveSettings& settings) {
  archive::BlockArchiveWriter pak(path, false);
  for (const PlannedEntry& entry : entries) pak.AddEntry(entry.Name, entry.Group);
  // A table of many entries is mostly their names, which pack well; a small one is kept as it is.
  pak.SetTablePacker([](const Buffer& table) -> std::optional<Buffer> {
    if (table.size() < kPackedTableFrom) return std::nullopt;
    return archive::LzmaPack(table.data(), table.size(), static_cast<std::uint32_t>(table.size()),
                             table.size());
  });
  std::vector<std::uint64_t> sizes(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) sizes[i] = SourceSize(entries[i]);
  const std::uint32_t blockSize = settings.EffectiveBlockSize();
  const BlockPlan plan = PlanBlocks(entries, sizes, blockSize, settings.Solid);
  // What the setup needs to start stays in its own file: checked against the
  // limit before any block is written, with each block at most its content.
  const std::uint64_t setupLimit = std::min(settings.DataFileSize, kMaxSetupFileSize);
  const std::uint64_t tail = pak.TableBound(plan.Blocks.size()) + kSignatureRoom;
  std::uint64_t ownPart = fs::file_size(path) + tail;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].Group == 0) ownPart += sizes[i];
  if (ownPart > setupLimit)
    throw Error(
        "the setup's own file (the stub, with what the setup needs to start: its setup information, "
        "compiled lines, languages and layouts) needs up to " +
        std::to_string(ownPart) + " bytes, more than the size limit of " + std::to_string(setupLimit) +
        " bytes (--data-file-size)");
  // Kept back in the setup's own file past its blocks: the tail, and what lies between its limit and the data
  // files'.
  pak.SplitAt(settings.DataFileSize, tail + (settings.DataFileSize - setupLimit),
              [&](unsigned n) { return DataFilePath(target, n, true).string(); });
  std::vector<bool> inSetup(plan.Blocks.size());
  for (std::size_t b = 0; b < plan.Blocks.size(); ++b)
    inSetup[b] = entries[plan.Blocks[b].Spans.front().Entry].Group == 0;
  // Programs for x86 pack better through the call filter: a block takes it
  // when most of its bytes come from such programs.
  std::vector<bool> x86Program(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) x86Program[i] = sizes[i] > 0 && IsX86Program(entries[i]);
  std::vector<archive::Crc32> crcs(entries.size());
  std::vector<std::uint32_t> blockIndex(plan.Blocks.size());
  // Packed a batch at a time on every thread, written in order: the output
  // does not depend on the number of threads.
  // At most about 256 MiB of content in memory at once, whatever the number of threads.
  const std::size_t batch =
      std::max<std::size_t>(2, std::min<std::size_t>(std::size_t{threads} * 4, (256u << 20) / blockSize));
  for (std::size_t first = 0; first < plan.Blocks.size(); first += batch) {
    const std::size_t count = std::min(batch, plan.Blocks.size() - first);
    std::vector<Buffer> content(count);
    std::vector<archive::PackedBlock> packed(count);
    RunOnThreads(count, threads, [&](std::size_t k) {
      content[k] = LoadBlock(entries, plan.Blocks[first + k]);
      std::uint64_t programBytes = 0;
      for (const Span& span : plan.Blocks[first + k].Spans)
        if (x86Program[span.Entry]) programBytes += span.Length;
      packed[k] = archive::PackBlock(content[k].data(), content[k].size(), settings.Method,
                                     settings.Dictionary, programBytes * 2 > content[k].size());
    });
    for (std::size_t k = 0; k < count; ++k) {
      std::size_t at = 0;
      for (const Span& span : plan.Blocks[first + k].Spans) {
        crcs[span.Entry].Update(content[k].data() + at, span.Length);
        at += span.Length;
      }
      const std::optional<std::uint32_t> written = pak.WriteBlock(packed[k], inSetup[first + k]);
      if (!written) WriteFailed(path);
      blockIndex[first + k] = *written;
    }
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const bool empty = sizes[i] == 0;
    pak.PlaceEntry(static_cast<int>(i), empty ? archive::kNoBlock : blockIndex[plan.FirstBlock[i]],
                   plan.BlockOffset[i], sizes[i], crcs[i].Value());
  }
  if (!pak.WriteDirectory()) WriteFailed(path);
  const unsigned dataFiles = pak.DataFileCount();
  pak.Close();
  return dataFiles;
}

}  // namespace

bool NeedsBlocks(const ArchiveSettings& settings, const std::vector<PlannedEntry>& entries) {
  if (settings.Method != archive::Compression::Zlib || settings.Solid) return true;
  // Entry by entry, positions are 31-bit and there are no data files: a
  // setup that may come near either (with room for the stub and the table) takes blocks.
  const std::uint64_t room = 2ull * archive::kMaxBlockSize;
  const std::uint64_t most = std::min<std::uint64_t>(settings.DataFileSize, INT32_MAX);
  std::uint64_t total = 0;
  for (const PlannedEntry& entry : entries) {
    const std::uint64_t size = SourceSize(entry);
    if (size >= archive::LargeEntryLimit) return true;
    total += size;
  }
  return most < room || total > most - room;
}

fs::path DataFilePath(const fs::path& setup, unsigned number, bool partial) {
  return archive::DataFilePath(setup.string(), number) + (partial ? ".partial" : "");
}

void NameDataFiles(const fs::path& target, unsigned count) {
  std::error_code ec;
  for (unsigned n = 1; n <= count; ++n) {
    fs::rename(DataFilePath(target, n, true), DataFilePath(target, n, false), ec);
    if (ec) throw IoError(CannotWrite(ec.message()), DataFilePath(target, n, false).string());
  }
  for (unsigned n = count + 1;; ++n) {
    const fs::path stale = DataFilePath(target, n, false);
    std::ifstream in(stale, std::ios::binary);
    char header[archive::kDataFileHeaderSize] = {};
    if (!in.read(header, sizeof header) ||
        !Decoded(archive::DecodeDataFileHeader, reinterpret_cast<const std::uint8_t*>(header), sizeof header,
                 "A data file"))
      return;
    in.close();
    if (!fs::remove(stale, ec)) return;
  }
}

unsigned AppendSetupArchive(const fs::path& file, const std::vector<PlannedEntry>& entries, unsigned threads,
                            const ArchiveSettings& settings, const fs::path& target) {
  const AnsiString path = file.string();
  if (NeedsBlocks(settings, entries))
    return WriteInBlocks(path, target.empty() ? file : target, entries, threads, settings);
  archive::EntryArchiveWriter pak(path, false);
  for (const PlannedEntry& entry : entries) pak.AddEntry(entry.Name, "", entry.Group);

  // Entry by entry: every entry is below LargeEntryLimit here.
  std::size_t next = 0;
  while (next < entries.size()) {
    std::size_t count = 1;
    std::uint64_t bytes = SourceSize(entries[next]);
    while (next + count < entries.size() && count < kBatchEntries && bytes < kBatchBytes) {
      bytes += SourceSize(entries[next + count]);
      ++count;
    }
    const std::vector<archive::PackedEntry> packed = PackBatch(entries, next, count, threads);
    for (std::size_t k = 0; k < count; ++k) {
      const int index = static_cast<int>(next + k);
      if (!pak.WritePackedEntry(index, packed[k]) && packed[k].OrigSize > 0) WriteFailed(path);
    }
    next += count;
  }
  if (!pak.WriteDirectory()) WriteFailed(path);
  pak.Close();
  return 0;
}

}  // namespace qvp::builder
