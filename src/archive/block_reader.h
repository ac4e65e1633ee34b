#pragma once
// Reads the blocks of an archive in blocks: each a bounded range of stored
// bytes checked against its CRC, then unpacked (zlib, LZMA, LZMA through the
// x86 call filter) or handed on where it lies (raw). An entry's content is
// taken across the blocks it spans and checked against the entry's CRC. A
// block with hashes is checked against them on every read of it, each piece
// before any of its bytes is used (stored_range.h): a block changed after
// verification gives no entry whose bytes come from what changed.
#include <cstdint>
#include <memory>
#include <vector>

#include "archive/data_files.h"
#include "archive/decode_ahead.h"
#include "archive/pak.h"
#include "archive/pak_table.h"
#include "archive/stored_range.h"

namespace qvp::archive {

class BlockReader {
 public:
  // Takes the table's blocks, the block records its check refuses and where
  // each block begins in the unpacked run; files holds the files they lie in.
  BlockReader(PakTable& table, DataFiles& files);
  ~BlockReader();
  BlockReader(const BlockReader&) = delete;
  BlockReader& operator=(const BlockReader&) = delete;

  const std::vector<TPakBlock>& Blocks() const { return blocks_; }
  // Checks the stored bytes of every block the entry lies in, each block
  // once however many entries share it; the first that fails, or kNoBlock.
  std::uint32_t FirstDamagedBlock(const TPakFile& entry);
  // Hands the entry's content to sink in pieces of at most kStreamChunk. The
  // sink must not read from this archive: a block it is handed a piece of is
  // still being read. A repeat of an earlier entry is read on a stream of its
  // own, let go once it is read, so that the stream of the walk in table
  // order stays where it was.
  StreamOutcome StreamEntry(const TPakFile& entry, const ByteSink& sink);
  // From now on the packed blocks of the group's entries (the walk, in
  // table order) are decoded ahead of it on up to decoders threads; with
  // fewer than two, the walk decodes each block itself as it reads it.
  void StartDecodingAhead(const std::vector<TPakFile>& entries, std::uint16_t group, unsigned decoders);
  // The decoders stop and are waited for.
  void StopDecodingAhead();

 private:
  struct LzmaStream;
  // What a read keeps between entries: the LZMA block being read, the zlib block unpacked.
  struct Slot {
    std::uint32_t CachedBlock = kNoBlock;  // the zlib block kept
    Buffer Cache;
    std::unique_ptr<LzmaStream> Lzma;
  };
  bool Packed(std::uint32_t block) const;
  // Whether the record can be read: its claims fit what its stored bytes can hold and its file.
  bool Intact(std::uint32_t block) const;
  bool Verify(std::uint32_t block);
  StoredRange Range(const TPakBlock& block, std::uint64_t offset, std::uint64_t length);
  // Hands on the block's content from offset, length bytes, in pieces of at most kStreamChunk.
  StreamOutcome Read(Slot& slot, std::uint32_t block, std::uint64_t offset, std::uint64_t length,
                     const ByteSink& sink);
  // The entry's content across its blocks, read on the slot.
  StreamOutcome ReadSpan(Slot& slot, const TPakFile& entry, const ByteSink& sink);
  StreamOutcome ReadRaw(std::uint32_t block, std::uint64_t offset, std::uint64_t length,
                        const ByteSink& sink);
  StreamOutcome ReadLzma(Slot& slot, std::uint32_t block, std::uint64_t offset, std::uint64_t length,
                         const ByteSink& sink);
  // A zlib block's content, checked against its stored CRC as it is read;
  // kept until another is asked for. nullptr when the block is damaged.
  const Buffer* ZlibContent(Slot& slot, std::uint32_t block);

  std::vector<TPakBlock> blocks_;
  std::vector<bool> damaged_;
  std::vector<std::uint64_t> starts_;
  std::vector<bool> verified_;
  DataFiles* files_;
  Slot walk_;    // entries read in table order
  Slot repeat_;  // a repeat, for the time it is read
  // Last: its decoders stop before anything they read goes.
  std::unique_ptr<DecodeAhead> ahead_;
};

}  // namespace qvp::archive
