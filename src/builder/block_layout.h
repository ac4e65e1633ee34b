#pragma once
// How the builder lays a setup's entries out in blocks. Content that packs
// and content that does not (packed media, archives, random data) go to
// blocks of their own kind, so that neither spoils the other's block; an
// entry whose content an earlier one already has is stored once. The reader
// takes entries in packed blocks in table order (pak_table.cpp), so within
// each kind the entries keep the table's order.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/pak.h"

namespace qvp::builder {

// What the builder found out about an entry's content before laying it out.
struct EntryFacts {
  std::uint16_t Group = 0;
  std::uint64_t Size = 0;
  // Per piece of archive::kProbePiece bytes: whether it packs.
  std::vector<bool> PiecePacks;
  // An earlier entry (outside group 0) with the same content, or -1.
  std::int32_t SameAs = -1;
};

// A piece of one entry's content that lies in a block.
struct Span {
  std::size_t Entry = 0;
  std::uint64_t From = 0;
  std::uint32_t Length = 0;
};

struct PlannedBlock {
  std::vector<Span> Spans;
  std::uint32_t Size = 0;
  bool Packs = true;  // false: stored as it is
};

struct BlockPlan {
  std::vector<PlannedBlock> Blocks;
  // Per entry; a repeat has those of the entry it repeats, an empty entry kNoBlock.
  std::vector<std::uint32_t> FirstBlock;
  std::vector<std::uint32_t> BlockOffset;
  std::vector<std::int32_t> RepeatOf;  // the entry whose stored bytes it shares, or -1
};

// A repeat of content in packed blocks makes the first copy begin a block of
// its own, which costs that block's context: worth it only from this size on.
constexpr std::uint64_t kLeastPackedRepeat = 64 * 1024;

// The entries laid out group by group: group 0's one by one (start-up reads
// each alone), the others' sharing blocks when solid, each block at most
// blockSize. zlibBlocks: a repeat of packed content must also end its block
// (zlib blocks are unpacked whole).
BlockPlan PlanBlocks(const std::vector<EntryFacts>& entries, std::uint32_t blockSize, bool solid,
                     bool zlibBlocks);

}  // namespace qvp::builder
