#include "builder/block_layout.h"

#include <algorithm>

#include "archive/block_writer.h"

namespace qvp::builder {
namespace {

// A run of an entry's pieces of one kind.
struct Segment {
  bool Packs = true;
  std::uint64_t Length = 0;
};

std::vector<Segment> Segments(const EntryFacts& entry) {
  std::vector<Segment> segments;
  for (std::size_t piece = 0; piece < entry.PiecePacks.size(); ++piece) {
    const std::uint64_t from = piece * std::uint64_t{archive::kProbePiece};
    const std::uint64_t length = std::min<std::uint64_t>(archive::kProbePiece, entry.Size - from);
    const bool packs = entry.PiecePacks[piece];
    if (segments.empty() || segments.back().Packs != packs) segments.push_back({packs, 0});
    segments.back().Length += length;
  }
  if (segments.empty()) segments.push_back({true, entry.Size});
  return segments;
}

class Layout {
 public:
  Layout(BlockPlan& plan, std::uint32_t blockSize) : plan_(plan), blockSize_(blockSize) {}

  // Blocks from now on take nothing laid out before.
  void Close() { open_[0] = open_[1] = kNone; }

  // Lays out the entry's content. An entry's blocks follow one another, so an
  // entry that does not fit in the open block of its kind continues it only
  // when it is the last block; alone makes it begin a block.
  void Place(std::size_t index, const EntryFacts& entry, bool alone, bool endsBlock) {
    const std::vector<Segment> segments = Segments(entry);
    bool touchesPacked = false;
    std::size_t block = kNone;
    std::uint64_t from = 0;
    for (std::size_t s = 0; s < segments.size(); ++s) {
      const Segment& segment = segments[s];
      touchesPacked = touchesPacked || segment.Packs;
      if (s == 0) {
        block = open_[segment.Packs];
        const bool usable = block != kNone && !alone && plan_.Blocks[block].Size < blockSize_;
        const bool fits =
            usable && segments.size() == 1 && plan_.Blocks[block].Size + segment.Length <= blockSize_;
        if (!fits && !(usable && block + 1 == plan_.Blocks.size())) block = NewBlock(segment.Packs);
        plan_.FirstBlock[index] = static_cast<std::uint32_t>(block);
        plan_.BlockOffset[index] = plan_.Blocks[block].Size;
      } else {
        block = NewBlock(segment.Packs);
      }
      for (std::uint64_t left = segment.Length; left > 0;) {
        if (plan_.Blocks[block].Size == blockSize_) block = NewBlock(segment.Packs);
        PlannedBlock& target = plan_.Blocks[block];
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, blockSize_ - target.Size));
        target.Spans.push_back({index, from, n});
        target.Size += n;
        from += n;
        left -= n;
      }
    }
    const bool lastPacks = segments.back().Packs;
    open_[lastPacks] = block;
    // Entries in packed blocks lie in table order: the open packed block is the one this entry ended in.
    if (touchesPacked && !lastPacks) open_[1] = kNone;
    if (endsBlock) open_[lastPacks] = kNone;
  }

 private:
  static constexpr std::size_t kNone = SIZE_MAX;

  std::size_t NewBlock(bool packs) {
    plan_.Blocks.emplace_back();
    plan_.Blocks.back().Packs = packs;
    return plan_.Blocks.size() - 1;
  }

  BlockPlan& plan_;
  std::uint32_t blockSize_;
  std::size_t open_[2] = {kNone, kNone};  // per kind: does not pack, packs
};

bool AllRaw(const EntryFacts& entry) {
  return !entry.PiecePacks.empty() &&
         std::none_of(entry.PiecePacks.begin(), entry.PiecePacks.end(), [](bool packs) { return packs; });
}

}  // namespace

BlockPlan PlanBlocks(const std::vector<EntryFacts>& entries, std::uint32_t blockSize, bool solid,
                     bool zlibBlocks) {
  BlockPlan plan;
  plan.FirstBlock.assign(entries.size(), archive::kNoBlock);
  plan.BlockOffset.assign(entries.size(), 0);
  plan.RepeatOf.assign(entries.size(), -1);
  // Which entries are stored once for others: a repeat of raw content costs
  // nothing to read; one of packed content makes its first copy begin a block.
  std::vector<bool> repeated(entries.size(), false);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::int32_t first = entries[i].SameAs;
    if (first < 0 || entries[i].Size == 0) continue;
    const EntryFacts& original = entries[static_cast<std::size_t>(first)];
    if (AllRaw(original) || original.Size >= kLeastPackedRepeat) {
      plan.RepeatOf[i] = first;
      repeated[static_cast<std::size_t>(first)] = true;
    }
  }
  Layout layout(plan, blockSize);
  std::uint16_t group = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const EntryFacts& entry = entries[i];
    if (entry.Size == 0 || plan.RepeatOf[i] >= 0) continue;
    const bool own = !solid || entry.Group == 0;
    if (own || entry.Group != group) layout.Close();
    group = entry.Group;
    const bool shared = repeated[i] && !AllRaw(entry);
    layout.Place(i, entry, shared, shared && zlibBlocks);
    if (own) layout.Close();
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::int32_t first = plan.RepeatOf[i];
    if (first < 0) continue;
    plan.FirstBlock[i] = plan.FirstBlock[static_cast<std::size_t>(first)];
    plan.BlockOffset[i] = plan.BlockOffset[static_cast<std::size_t>(first)];
  }
  return plan;
}

}  // namespace qvp::builder
