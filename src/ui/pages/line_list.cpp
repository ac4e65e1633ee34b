/*
 * Cuts the bytes of a layout or page file into trimmed lines and gives access by index to a list
 * of lines.
 */
#include "ui/pages/line_list.h"

#include <algorithm>

namespace qvp::ui {
namespace {

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

AnsiString TLineList::Get(int index) const {
  if (index < 0 || index >= Count()) return {};
  return lines_[static_cast<std::size_t>(index)];
}

std::vector<AnsiString> SplitLayoutLines(const Buffer& content) {
  const auto end = std::find(content.begin(), content.end(), std::uint8_t{0});
  std::vector<AnsiString> lines;
  auto start = content.begin();
  while (true) {
    const auto stop = std::find(start, end, std::uint8_t{'\r'});
    AnsiString line(start, stop);
    const auto first = std::find_if_not(line.begin(), line.end(), IsBlank);
    // base() points just past the last character that is not blank. On a blank line first is the
    // end and last the beginning, so the test below drops it.
    const auto last = std::find_if_not(line.rbegin(), line.rend(), IsBlank).base();
    if (first < last) lines.emplace_back(first, last);
    if (stop == end) break;
    start = stop + 1;
  }
  return lines;
}

}  // namespace qvp::ui
