#pragma once
// A list of wide text lines with integer tags; it splits a language file into lines.
#include <cstdint>
#include <vector>

#include "base/types.h"

namespace qvp::texts {

struct TUniItem {
  WideString Text;
  std::int32_t Tag = 0;
};

class TUnicodeStringList {
 public:
  void Add(const WideString& text) { items_.push_back({text, 0}); }
  void AddWithTag(const WideString& text, std::int32_t tag) { items_.push_back({text, tag}); }
  void Clear() { items_.clear(); }
  int Count() const { return static_cast<int>(items_.size()); }
  const WideString& Text(int index) const { return items_[static_cast<std::size_t>(index)].Text; }

  // UTF-16 LE text after a two-byte mark. Lines end at CR; an LF only moves
  // the line start past itself, so CR LF and CR both end lines and text
  // before the last LF of an LF-only file is dropped. A missing buffer
  // raises "Cannot open file"; one shorter than the mark gives no lines.
  void LoadFromBuffer(const std::uint8_t* data, std::size_t size);

 private:
  std::vector<TUniItem> items_;
};

}  // namespace qvp::texts
