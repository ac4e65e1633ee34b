#include "archive/block_reader.h"

#include <algorithm>
#include <optional>

#include "archive/inflater.h"
#include "archive/lzma.h"
#include "archive/x86_filter.h"

namespace qvp::archive {

// An LZMA block being unpacked front to back. It stays between reads, so that
// the entries of a solid block, read in order, unpack it once.
struct BlockReader::LzmaStream {
  LzmaStream(std::uint32_t block, const TPakBlock& b, StoredRange stored)
      : Block(block), Unpacker(b.OrigSize), Stored(std::move(stored)) {
    if (b.Method == BlockMethod::LzmaX86) Unfilter.emplace();
  }
  std::uint32_t Block;
  LzmaUnpacker Unpacker;
  std::optional<X86Unfilter> Unfilter;
  std::uint64_t Emitted = 0;  // content handed on or passed over
  StoredRange Stored;
  const std::uint8_t* Input = nullptr;  // the piece of stored bytes being unpacked
  std::size_t InputSize = 0;
  std::size_t InputAt = 0;
  bool Checked = false;  // the whole block was checked against its stored CRC
  bool Broken = false;
};

BlockReader::BlockReader(PakTable& table, DataFiles& files)
    : blocks_(std::move(table.Blocks)),
      damaged_(std::move(table.DamagedBlocks)),
      starts_(std::move(table.BlockStarts)),
      verified_(blocks_.size(), false),
      files_(&files) {}

BlockReader::~BlockReader() = default;

bool BlockReader::Intact(std::uint32_t block) const {
  if (block >= blocks_.size() || damaged_[block]) return false;
  const TPakBlock& b = blocks_[block];
  if (b.OrigSize == 0 || b.OrigSize > kMaxBlockSize) return false;
  // No stream of this length can unpack to more: a claim beyond is not allocated.
  switch (b.Method) {
    case BlockMethod::Raw:
      if (b.StoredSize != b.OrigSize) return false;
      break;
    case BlockMethod::Zlib:
      if (b.OrigSize > static_cast<std::uint64_t>(b.StoredSize) * kMaxInflateRatio + 64) return false;
      break;
    case BlockMethod::Lzma:
    case BlockMethod::LzmaX86:
      if (b.OrigSize > static_cast<std::uint64_t>(b.StoredSize) * kMaxLzmaRatio) return false;
      break;
    default:
      return false;
  }
  const std::int64_t length = files_->Length(b.DataFile);
  return length >= 0 && b.StoredSize <= static_cast<std::uint64_t>(length) &&
         b.Offset <= static_cast<std::uint64_t>(length) - b.StoredSize;
}

// Only for an intact block: its file is open and the range lies inside it.
StoredRange BlockReader::Range(const TPakBlock& block, std::uint64_t offset, std::uint64_t length) {
  return StoredRange(*files_->File(block.DataFile), block.Offset + offset, length);
}

bool BlockReader::Verify(std::uint32_t block) {
  if (!Intact(block)) return false;
  if (verified_[block]) return true;
  const TPakBlock& b = blocks_[block];
  StoredRange stored = Range(b, 0, b.StoredSize);
  verified_[block] = stored.ReadAndMatch(b.CRC);
  return verified_[block];
}

std::uint32_t BlockReader::FirstDamagedBlock(const TPakFile& entry) {
  const std::uint64_t end = starts_[entry.Block] + entry.BlockOffset + entry.OrigSize;
  for (std::uint32_t block = entry.Block; block < blocks_.size() && starts_[block] < end; ++block)
    if (!Verify(block)) return block;
  return kNoBlock;
}

const Buffer* BlockReader::ZlibContent(Slot& slot, std::uint32_t block) {
  if (slot.CachedBlock == block) return &slot.Cache;
  slot.CachedBlock = kNoBlock;
  const TPakBlock& b = blocks_[block];
  slot.Cache.resize(b.OrigSize);
  Inflater inflater(slot.Cache.data(), slot.Cache.size());
  StoredRange stored = Range(b, 0, b.StoredSize);
  if (!stored.ReadAll([&](const std::uint8_t* data, std::size_t n) { return inflater.Feed(data, n); }) ||
      !stored.Matches(b.CRC))
    return nullptr;
  verified_[block] = true;
  if (!inflater.Finished() || inflater.TotalOut() != b.OrigSize) return nullptr;
  slot.CachedBlock = block;
  return &slot.Cache;
}

bool BlockReader::NextLzmaInput(LzmaStream& stream) {
  stream.InputAt = 0;
  stream.Input = stream.Stored.Next(stream.InputSize);
  if (stream.Input) return true;
  stream.InputSize = 0;
  return false;
}

// With everything out, the stream must end there, and the block's stored bytes must be whole and match.
bool BlockReader::FinishLzma(LzmaStream& stream) {
  if (stream.Checked) return true;
  const auto nothing = [](const std::uint8_t*, std::size_t) { return true; };
  while (!stream.Unpacker.Finished()) {
    if (stream.InputAt == stream.InputSize && stream.Stored.Left() > 0 && !NextLzmaInput(stream))
      return false;
    const std::size_t used =
        stream.Unpacker.Unpack(stream.Input + stream.InputAt, stream.InputSize - stream.InputAt, 0, nothing);
    stream.InputAt += used;
    if (stream.Unpacker.Failed() || (used == 0 && !stream.Unpacker.Finished())) return false;
  }
  while (stream.Stored.Left() > 0)
    if (!NextLzmaInput(stream)) return false;
  if (!stream.Stored.Matches(blocks_[stream.Block].CRC)) return false;
  stream.Checked = true;
  verified_[stream.Block] = true;
  return true;
}

StreamOutcome BlockReader::ReadLzma(Slot& slot, std::uint32_t block, std::uint64_t offset,
                                    std::uint64_t length, const ByteSink& sink) {
  const TPakBlock& b = blocks_[block];
  if (!slot.Lzma || slot.Lzma->Block != block || slot.Lzma->Emitted > offset || slot.Lzma->Broken) {
    slot.Lzma.reset();  // its window goes before the next one is taken
    slot.Lzma = std::make_unique<LzmaStream>(block, b, Range(b, 0, b.StoredSize));
  }
  LzmaStream& stream = *slot.Lzma;
  const std::uint64_t target = offset + length;
  bool sinkFailed = false;
  // Content before offset is passed over; the caller never asks past target.
  const auto route = [&](const std::uint8_t* data, std::size_t n) {
    const std::uint64_t at = stream.Emitted;
    stream.Emitted += n;
    if (at + n <= offset) return true;
    const std::size_t skip = at < offset ? static_cast<std::size_t>(offset - at) : 0;
    sinkFailed = !sink(data + skip, n - skip);
    return !sinkFailed;
  };
  const auto broken = [&](StreamOutcome outcome) {
    stream.Broken = true;
    return outcome;
  };
  while (stream.Emitted < target) {
    if (stream.Unfilter) {
      stream.Unfilter->Take(std::min<std::uint64_t>(target - stream.Emitted, kStreamChunk), route);
      if (sinkFailed) return broken(StreamOutcome::SinkFailed);
      if (stream.Emitted == target) break;
    }
    const std::uint64_t decoded = stream.Unpacker.Produced();
    if (decoded == b.OrigSize) {
      // All out of the decoder but not yet handed on: only the filter's last bytes can wait so.
      if (!stream.Unfilter || !FinishLzma(stream)) return broken(StreamOutcome::Damaged);
      stream.Unfilter->Finish();
      continue;
    }
    if (stream.InputAt == stream.InputSize && stream.Stored.Left() > 0 && !NextLzmaInput(stream))
      return broken(StreamOutcome::Damaged);
    // Through the filter the decoder runs a little ahead, since a byte is final
    // only once the walk is past it.
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(
        kStreamChunk, stream.Unfilter ? b.OrigSize - decoded : target - stream.Emitted));
    const std::size_t used =
        stream.Unpacker.Unpack(stream.Input + stream.InputAt, stream.InputSize - stream.InputAt, wanted,
                               [&](const std::uint8_t* data, std::size_t n) {
                                 if (!stream.Unfilter) return route(data, n);
                                 stream.Unfilter->Put(data, n);
                                 return true;
                               });
    stream.InputAt += used;
    if (sinkFailed) return broken(StreamOutcome::SinkFailed);
    if (stream.Unpacker.Failed()) return broken(StreamOutcome::Damaged);
    if (used == 0 && stream.Unpacker.Produced() == decoded) return broken(StreamOutcome::Damaged);
  }
  if (stream.Emitted == b.OrigSize && !FinishLzma(stream)) return broken(StreamOutcome::Damaged);
  return StreamOutcome::Done;
}

// Read where it lies; the entry's CRC checks it.
StreamOutcome BlockReader::ReadRaw(std::uint32_t block, std::uint64_t offset, std::uint64_t length,
                                   const ByteSink& sink) {
  StoredRange stored = Range(blocks_[block], offset, length);
  bool sinkFailed = false;
  const bool read = stored.ReadAll([&](const std::uint8_t* data, std::size_t n) {
    sinkFailed = !sink(data, n);
    return !sinkFailed;
  });
  if (sinkFailed) return StreamOutcome::SinkFailed;
  return read ? StreamOutcome::Done : StreamOutcome::Damaged;
}

StreamOutcome BlockReader::Read(Slot& slot, std::uint32_t block, std::uint64_t offset, std::uint64_t length,
                                const ByteSink& sink) {
  if (!Intact(block)) return StreamOutcome::Damaged;
  switch (blocks_[block].Method) {
    case BlockMethod::Lzma:
    case BlockMethod::LzmaX86:
      return ReadLzma(slot, block, offset, length, sink);
    case BlockMethod::Zlib: {
      // zlib's blocks are small (its window is 32 KiB): unpacked whole and kept.
      const Buffer* content = ZlibContent(slot, block);
      if (!content) return StreamOutcome::Damaged;
      for (std::uint64_t done = 0; done < length;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, kStreamChunk));
        if (!sink(content->data() + offset + done, n)) return StreamOutcome::SinkFailed;
        done += n;
      }
      return StreamOutcome::Done;
    }
    default:
      return ReadRaw(block, offset, length, sink);
  }
}

StreamOutcome BlockReader::StreamEntry(const TPakFile& entry, const ByteSink& sink) {
  Crc32 crc;
  const auto checked = [&](const std::uint8_t* data, std::size_t n) {
    crc.Update(data, n);
    return sink(data, n);
  };
  const bool repeat = entry.RepeatOf >= 0;
  Slot& slot = repeat ? repeat_ : walk_;
  const StreamOutcome outcome = ReadSpan(slot, entry, checked);
  if (repeat) repeat_ = Slot{};
  if (outcome != StreamOutcome::Done) return outcome;
  return crc.Value() == entry.CRC ? StreamOutcome::Done : StreamOutcome::Damaged;
}

StreamOutcome BlockReader::ReadSpan(Slot& slot, const TPakFile& entry, const ByteSink& sink) {
  std::uint64_t offset = entry.BlockOffset;
  std::uint32_t block = entry.Block;
  for (std::uint64_t left = entry.OrigSize; left > 0; ++block) {
    if (block >= blocks_.size() || offset >= blocks_[block].OrigSize) return StreamOutcome::Damaged;
    const std::uint64_t take = std::min<std::uint64_t>(left, blocks_[block].OrigSize - offset);
    const StreamOutcome outcome = Read(slot, block, offset, take, sink);
    if (outcome != StreamOutcome::Done) return outcome;
    left -= take;
    offset = 0;
  }
  return StreamOutcome::Done;
}

}  // namespace qvp::archive
