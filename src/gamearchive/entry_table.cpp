/*
 * Keeps records in insertion order and finds them by lower-cased name through hash chains. A chain
 * holds the first and last position for one hash, and next_ links the positions between. records_,
 * removed_ and next_ grow together, so one position indexes all three. Removal only marks a
 * position, which keeps links and later positions valid.
 */
#include "gamearchive/entry_table.h"

#include <functional>
#include <string_view>

#include "platform/system.h"

namespace qvp::gamearchive {
namespace {

std::uint64_t HashOf(const AnsiString& lowerName) { return std::hash<std::string_view>{}(lowerName); }

}  // namespace

void TEntryTable::Load(std::vector<TPakSystemEntry> entries) {
  Clear();
  for (TPakSystemEntry& e : entries) Append(std::move(e));
}

void TEntryTable::Clear() {
  records_.clear();
  removed_.clear();
  next_.clear();
  chains_.clear();
  live_ = 0;
}

std::uint32_t TEntryTable::Position(const AnsiString& lowerName) const {
  const auto chain = chains_.find(HashOf(lowerName));
  if (chain == chains_.end()) return kEnd;
  // Different names can share a hash, so the name itself decides. Positions in a chain ascend,
  // which makes the first match the earliest live record.
  for (std::uint32_t i = chain->second.First; i != kEnd; i = next_[i])
    if (!removed_[i] && platform::AnsiLowerCase(records_[i].Name) == lowerName) return i;
  return kEnd;
}

TPakSystemEntry* TEntryTable::Find(const AnsiString& name) {
  const std::uint32_t i = Position(platform::AnsiLowerCase(name));
  return i == kEnd ? nullptr : &records_[i];
}

TPakSystemEntry& TEntryTable::Append(TPakSystemEntry entry) {
  const auto position = static_cast<std::uint32_t>(records_.size());
  Chain& chain = chains_[HashOf(platform::AnsiLowerCase(entry.Name))];
  if (chain.Last == kEnd) {
    chain.First = position;
  } else {
    next_[chain.Last] = position;
  }
  chain.Last = position;
  records_.push_back(std::move(entry));
  removed_.push_back(false);
  next_.push_back(kEnd);
  ++live_;
  return records_.back();
}

void TEntryTable::Remove(const AnsiString& lowerName) {
  const std::uint32_t i = Position(lowerName);
  if (i == kEnd) return;
  removed_[i] = true;
  // The emptied record stays in the deque and in its chain; only the name's memory is given back.
  records_[i].Name.clear();
  records_[i].Name.shrink_to_fit();
  --live_;
}

std::vector<const TPakSystemEntry*> TEntryTable::Entries() const {
  std::vector<const TPakSystemEntry*> entries;
  entries.reserve(live_);
  for (std::size_t i = 0; i < records_.size(); ++i)
    if (!removed_[i]) entries.push_back(&records_[i]);
  return entries;
}

}  // namespace qvp::gamearchive
