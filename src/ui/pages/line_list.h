#pragma once
// The lines of a layout or page file: cut at every CR, each trimmed of the
// characters at or below the blank (so CR LF loses its LF), empty ones
// dropped. The text ends at the end of the entry or at its first NUL.
#include <vector>

#include "base/types.h"

namespace qvp::ui {

class TLineList {
 public:
  void Add(const AnsiString& line) { lines_.push_back(line); }
  // An index outside 0 to Count() - 1 gives an empty text.
  AnsiString Get(int index) const;
  void Clear() { lines_.clear(); }
  int Count() const { return static_cast<int>(lines_.size()); }

 private:
  std::vector<AnsiString> lines_;
};

std::vector<AnsiString> SplitLayoutLines(const Buffer& content);

}  // namespace qvp::ui
