#include "builder/setup_writer.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <system_error>

#include "archive/block_writer.h"
#include "archive/crc32.h"
#include "archive/lzma.h"
#include "archive/pak.h"
#include "archive/pak_format.h"
#include "archive/x86_filter.h"
#include "base/errors.h"
#include "base/sha256.h"
#include "builder/block_layout.h"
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
// The content of the blocks being packed or waiting to be written, at most.
constexpr std::uint64_t kInFlightBytes = 512ull * 1024 * 1024;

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

// A block packed, with the CRC of each of its spans.
struct PackedWork {
  archive::PackedBlock Block;
  std::vector<std::uint32_t> SpanCrcs;
};

// Packs blocks 0 .. count - 1 on threads threads, taking the next block as
// each finishes, and hands them to write in order on the calling thread. At
// most window blocks are packed ahead of the one to be written. The first
// failure is raised once every thread has stopped.
void PackInOrder(std::size_t count, unsigned threads, std::size_t window,
                 const std::function<PackedWork(std::size_t)>& pack,
                 const std::function<void(std::size_t, PackedWork&)>& write) {
  platform::Mutex mutex;
  platform::ConditionVariable changed;
  std::vector<std::optional<PackedWork>> ready(count);
  std::size_t next = 0, written = 0;
  std::exception_ptr failure;
  bool failed = false;
  auto work = [&] {
    for (;;) {
      std::size_t k = 0;
      {
        std::unique_lock<platform::Mutex> lock(mutex);
        changed.Wait(lock, [&] { return failed || next >= count || next < written + window; });
        if (failed || next >= count) return;
        k = next++;
      }
      try {
        PackedWork done = pack(k);
        std::lock_guard<platform::Mutex> lock(mutex);
        ready[k] = std::move(done);
      } catch (...) {
        std::lock_guard<platform::Mutex> lock(mutex);
        if (!failed) failure = std::current_exception();
        failed = true;
      }
      changed.NotifyAll();
    }
  };
  const unsigned workers =
      std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(std::max<std::size_t>(count, 1))));
  std::vector<std::unique_ptr<platform::Thread>> pool;
  for (unsigned t = 0; t < workers; ++t) pool.push_back(std::make_unique<platform::Thread>(work));
  for (std::size_t k = 0; k < count; ++k) {
    std::optional<PackedWork> done;
    {
      std::unique_lock<platform::Mutex> lock(mutex);
      changed.Wait(lock, [&] { return failed || ready[k].has_value(); });
      if (failed) break;
      done = std::move(ready[k]);
      ready[k].reset();
    }
    bool stop = false;
    try {
      write(k, *done);
    } catch (...) {
      std::lock_guard<platform::Mutex> lock(mutex);
      if (!failed) failure = std::current_exception();
      failed = true;
    }
    {
      std::lock_guard<platform::Mutex> lock(mutex);
      ++written;
      stop = failed;
    }
    changed.NotifyAll();
    if (stop) break;
  }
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

// Reads part of an entry's content front to back in pieces of kProbePiece.
class EntryReader {
 public:
  EntryReader(const PlannedEntry& entry, std::uint64_t from, std::uint64_t end)
      : entry_(entry), at_(from), end_(end) {
    if (entry.Source.empty()) return;
    in_.open(entry.Source, std::ios::binary);
    in_.seekg(static_cast<std::streamoff>(from));
  }
  // The next piece, n bytes; nullptr at the end.
  const std::uint8_t* Next(std::size_t& n) {
    n = static_cast<std::size_t>(std::min<std::uint64_t>(archive::kProbePiece, end_ - at_));
    if (n == 0) return nullptr;
    const std::uint8_t* data = nullptr;
    if (entry_.Source.empty()) {
      data = entry_.Content.data() + at_;
    } else {
      piece_.resize(n);
      in_.read(reinterpret_cast<char*>(piece_.data()), static_cast<std::streamsize>(n));
      if (!in_ || static_cast<std::size_t>(in_.gcount()) != n)
        throw IoError("Cannot read file (did it change while the setup was built?)", entry_.Source.string());
      data = piece_.data();
    }
    at_ += n;
    return data;
  }

 private:
  const PlannedEntry& entry_;
  std::ifstream in_;
  Buffer piece_;
  std::uint64_t at_;
  std::uint64_t end_;
};

// Work for every thread before the layout: the pieces of the entries to probe
// (a large entry in several runs), and the digests of entries whose size
// another shares (any other cannot have the same content).
struct FactWork {
  std::size_t Entry = 0;
  std::uint64_t From = 0, End = 0;
  bool Digest = false;
};
constexpr std::uint64_t kProbeRun = 16 * archive::kProbePiece;

// What the layout needs to know of each entry: whether each of its pieces
// packs, whether it is an x86 program, and which earlier entry has the same
// content.
std::vector<EntryFacts> GatherFacts(const std::vector<PlannedEntry>& entries,
                                    const std::vector<std::uint64_t>& sizes, unsigned threads,
                                    std::vector<std::uint8_t>& x86Program) {
  std::vector<EntryFacts> facts(entries.size());
  std::map<std::uint64_t, std::size_t> sizeCount;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].Group != 0 && sizes[i] > 0) ++sizeCount[sizes[i]];
  std::vector<FactWork> work;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    facts[i].Group = entries[i].Group;
    facts[i].Size = sizes[i];
    facts[i].PiecePacks.assign(
        static_cast<std::size_t>((sizes[i] + archive::kProbePiece - 1) / archive::kProbePiece), false);
    if (entries[i].Group != 0 && sizes[i] > 0 && sizeCount[sizes[i]] > 1)
      work.push_back({i, 0, sizes[i], true});
    for (std::uint64_t from = 0; from < sizes[i]; from += kProbeRun)
      work.push_back({i, from, std::min(sizes[i], from + kProbeRun), false});
  }
  // Kept as bytes, not bits: threads set pieces of one entry side by side.
  std::vector<std::vector<std::uint8_t>> packs(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) packs[i].assign(facts[i].PiecePacks.size(), 0);
  std::vector<std::optional<Sha256Digest>> digests(entries.size());
  x86Program.assign(entries.size(), 0);
  RunOnThreads(work.size(), threads, [&](std::size_t k) {
    const FactWork& w = work[k];
    EntryReader reader(entries[w.Entry], w.From, w.End);
    Sha256Stream sha;
    std::size_t piece = static_cast<std::size_t>(w.From / archive::kProbePiece);
    std::size_t n = 0;
    for (const std::uint8_t* data; (data = reader.Next(n)) != nullptr; ++piece) {
      if (w.Digest) {
        sha.Update(data, n);
        continue;
      }
      if (piece == 0) x86Program[w.Entry] = archive::LooksLikeX86Program(data, n) ? 1 : 0;
      packs[w.Entry][piece] = archive::PiecePacks(data, n) ? 1 : 0;
    }
    if (w.Digest) digests[w.Entry] = sha.Final();
  });
  std::map<std::pair<std::uint64_t, Sha256Digest>, std::int32_t> firstWith;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    for (std::size_t p = 0; p < packs[i].size(); ++p) facts[i].PiecePacks[p] = packs[i][p] != 0;
    if (!digests[i]) continue;
    const auto [at, fresh] =
        firstWith.emplace(std::make_pair(sizes[i], *digests[i]), static_cast<std::int32_t>(i));
    if (!fresh) facts[i].SameAs = at->second;
  }
  return facts;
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
  std::vector<std::uint8_t> x86Program;  // bytes: set from several threads
  const std::vector<EntryFacts> facts = GatherFacts(entries, sizes, threads, x86Program);
  const BlockPlan plan =
      PlanBlocks(facts, blockSize, settings.Solid, settings.Method == archive::Compression::Zlib);
  // What the setup needs to start stays in its own file: checked against the
  // limit before any block is written, with each block at most its content.
  const std::uint64_t setupLimit = std::min(settings.DataFileSize, kMaxSetupFileSize);
  // A block stores no more than its content.
  std::uint64_t contentBytes = 0;
  for (const PlannedBlock& block : plan.Blocks) contentBytes += block.Size;
  const std::uint64_t tail = pak.TableBound(plan.Blocks.size(), contentBytes) + kSignatureRoom;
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
  std::vector<std::uint32_t> crcs(entries.size(), 0);
  std::vector<std::uint32_t> blockIndex(plan.Blocks.size());
  const auto pack = [&](std::size_t b) {
    const PlannedBlock& block = plan.Blocks[b];
    PackedWork work;
    const Buffer content = LoadBlock(entries, block);
    std::uint64_t programBytes = 0;
    std::size_t at = 0;
    for (const Span& span : block.Spans) {
      if (x86Program[span.Entry]) programBytes += span.Length;
      work.SpanCrcs.push_back(archive::Crc32Of(content.data() + at, span.Length));
      at += span.Length;
    }
    work.Block = block.Packs
                     ? archive::PackBlock(content.data(), content.size(), settings.Method,
                                          settings.Dictionary, programBytes * 2 > content.size(), false)
                     : archive::RawBlock(content.data(), content.size());
    return work;
  };
  // Written in order as they are packed, so the output does not depend on the number of threads.
  const auto write = [&](std::size_t b, PackedWork& work) {
    const PlannedBlock& block = plan.Blocks[b];
    for (std::size_t s = 0; s < block.Spans.size(); ++s) {
      const Span& span = block.Spans[s];
      crcs[span.Entry] = archive::Crc32Combined(crcs[span.Entry], work.SpanCrcs[s], span.Length);
    }
    const std::optional<std::uint32_t> written = pak.WriteBlock(work.Block, inSetup[b]);
    if (!written) WriteFailed(path);
    blockIndex[b] = *written;
  };
  // Blocks in flight hold at most about kInFlightBytes of content, whatever the number of threads.
  const std::size_t window =
      std::max<std::size_t>(2, std::min<std::size_t>(2 * std::size_t{threads},
                                                     kInFlightBytes / std::max<std::uint32_t>(blockSize, 1)));
  PackInOrder(plan.Blocks.size(), threads, window, pack, write);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const bool empty = sizes[i] == 0;
    const std::size_t owner = plan.RepeatOf[i] >= 0 ? static_cast<std::size_t>(plan.RepeatOf[i]) : i;
    pak.PlaceEntry(static_cast<int>(i), empty ? archive::kNoBlock : blockIndex[plan.FirstBlock[i]],
                   plan.BlockOffset[i], sizes[i], crcs[owner]);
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
