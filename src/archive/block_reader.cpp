#include "archive/block_reader.h"

#include <algorithm>
#include <optional>

#include "archive/lzma.h"
#include "archive/lzma_block.h"
#include "archive/zlib_block.h"
#include "base/errors.h"

namespace qvp::archive {

// An LZMA block being unpacked front to back. It stays between reads, so that
// the entries of a solid block, read in order, unpack it once.
struct BlockReader::LzmaStream {
  LzmaStream(std::uint32_t block, const TPakBlock& b, StoredRange stored)
      : Block(block), Content(b, std::move(stored)) {}
  std::uint32_t Block;
  LzmaBlock Content;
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
  // A block stores something: a hashed one has at least one piece.
  if (b.OrigSize == 0 || b.OrigSize > kMaxBlockSize || b.StoredSize == 0) return false;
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
  return PartOfBlock(*files_->File(block.DataFile), block, offset, length);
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
  if (!UnpackZlibBlock(b, Range(b, 0, b.StoredSize), slot.Cache)) return nullptr;
  verified_[block] = true;
  slot.CachedBlock = block;
  return &slot.Cache;
}

StreamOutcome BlockReader::ReadLzma(Slot& slot, std::uint32_t block, std::uint64_t offset,
                                    std::uint64_t length, const ByteSink& sink) {
  const TPakBlock& b = blocks_[block];
  if (!slot.Lzma || slot.Lzma->Block != block || slot.Lzma->Content.Emitted() > offset ||
      slot.Lzma->Content.Broken()) {
    slot.Lzma.reset();  // its window goes before the next one is taken
    slot.Lzma = std::make_unique<LzmaStream>(block, b, Range(b, 0, b.StoredSize));
  }
  LzmaBlock& stream = slot.Lzma->Content;
  std::uint64_t at = stream.Emitted();
  // Content before offset is passed over; the caller never asks past the block.
  const StreamOutcome outcome = stream.ReadTo(offset + length, [&](const std::uint8_t* data, std::size_t n) {
    const std::uint64_t from = at;
    at += n;
    if (from + n <= offset) return true;
    const std::size_t skip = from < offset ? static_cast<std::size_t>(offset - from) : 0;
    return sink(data + skip, n - skip);
  });
  if (stream.Checked()) verified_[block] = true;
  return outcome;
}

// Read where it lies, each hash piece checked as it is read; the entry's CRC checks it.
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

bool BlockReader::Packed(std::uint32_t block) const {
  const BlockMethod method = blocks_[block].Method;
  return method == BlockMethod::Lzma || method == BlockMethod::LzmaX86 || method == BlockMethod::Zlib;
}

StreamOutcome BlockReader::Read(Slot& slot, std::uint32_t block, std::uint64_t offset, std::uint64_t length,
                                const ByteSink& sink) {
  if (!Intact(block)) return StreamOutcome::Damaged;
  if (ahead_ && &slot == &walk_ && Packed(block)) {
    switch (ahead_->Read(block, offset, length, sink)) {
      case DecodeAhead::Result::Done:
        return StreamOutcome::Done;
      case DecodeAhead::Result::Damaged:
        return StreamOutcome::Damaged;
      case DecodeAhead::Result::SinkFailed:
        return StreamOutcome::SinkFailed;
      case DecodeAhead::Result::NotAhead:
        break;  // read again (a retried entry): the walk decodes it itself, as without decoders
    }
  }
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
  // With decoders ahead the walk decodes only an entry read again: its window goes at once.
  if (repeat || ahead_) slot = Slot{};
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

void BlockReader::StartDecodingAhead(const std::vector<TPakFile>& entries, std::uint16_t group,
                                     unsigned decoders) {
  ahead_.reset();
  if (decoders < 2) return;
  std::vector<AheadBlock> plan;
  for (const TPakFile& entry : entries) {
    // A repeat is read on its own stream; an empty entry reads nothing.
    if (entry.Group != group || !entry.InBlocks() || entry.RepeatOf >= 0 || entry.OrigSize == 0) continue;
    std::uint64_t offset = entry.BlockOffset;
    std::uint64_t left = entry.OrigSize;
    for (std::uint32_t block = entry.Block; left > 0 && block < blocks_.size(); ++block) {
      const std::uint64_t size = blocks_[block].OrigSize;
      if (offset >= size) break;  // a damaged record: the walk refuses it itself
      const std::uint64_t take = std::min(left, size - offset);
      // Packed entries lie in table order: a block that comes again out of order is read by the walk.
      if (Packed(block) && Intact(block) && (plan.empty() || plan.back().Block <= block)) {
        if (plan.empty() || plan.back().Block < block) plan.push_back({block, {}});
        const std::uint64_t end = offset + take;
        if (end < size) plan.back().Stops.push_back(end);
      }
      left -= take;
      offset = 0;
    }
  }
  if (plan.empty()) return;
  try {
    ahead_ = std::make_unique<DecodeAhead>(blocks_, *files_, std::move(plan), decoders);
  } catch (const Error&) {
    ahead_.reset();  // no thread could be started: the walk decodes every block itself
  }
}

void BlockReader::StopDecodingAhead() { ahead_.reset(); }

}  // namespace qvp::archive
