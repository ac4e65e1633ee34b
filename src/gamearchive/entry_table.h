#pragma once
// The records of an open game archive in table order, found by name without
// regard to letter case. Held compactly: a table may hold a million records,
// and each costs its record and a few words of index, not a string copy and
// a list of its own.
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

#include "gamearchive/format.h"

namespace qvp::gamearchive {

class TEntryTable {
 public:
  // Replaces what the table held by these records, in their order.
  void Load(std::vector<TPakSystemEntry> entries);
  void Clear();
  // The first live record of that name in table order, or nothing.
  TPakSystemEntry* Find(const AnsiString& name);
  TPakSystemEntry& Append(TPakSystemEntry entry);
  // Drops the first live record of that name (given lower-cased).
  void Remove(const AnsiString& lowerName);
  std::size_t LiveCount() const { return live_; }
  std::vector<const TPakSystemEntry*> Entries() const;

 private:
  static constexpr std::uint32_t kEnd = UINT32_MAX;
  struct Chain {
    std::uint32_t First = kEnd;
    std::uint32_t Last = kEnd;
  };
  std::uint32_t Position(const AnsiString& lowerName) const;

  std::deque<TPakSystemEntry> records_;  // stable addresses as records are added
  std::vector<bool> removed_;
  std::vector<std::uint32_t> next_;  // the next record whose lower-cased name has the same hash
  std::unordered_map<std::uint64_t, Chain> chains_;
  std::size_t live_ = 0;
};

}  // namespace qvp::gamearchive
