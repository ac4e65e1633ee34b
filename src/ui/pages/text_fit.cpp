#include "ui/pages/text_fit.h"

namespace qvp::ui {
namespace {

constexpr char16_t kEllipsis = u'\u2026';

// The largest n in [0, count] for which holds(n) is true, for a test that
// holds up to some n and not after it (false when not even 0 holds).
std::size_t Largest(std::size_t count, const std::function<bool(std::size_t)>& holds, bool& any) {
  any = holds(0);
  if (!any) return 0;
  std::size_t low = 0, high = count;
  while (low < high) {
    const std::size_t middle = low + (high - low + 1) / 2;
    if (holds(middle))
      low = middle;
    else
      high = middle - 1;
  }
  return low;
}

}  // namespace

WideString ShortenInMiddle(const WideString& text, const std::function<bool(const WideString&)>& fits) {
  if (fits(text)) return text;
  bool any = false;
  const std::size_t slash = text.rfind(u'\\');
  if (slash == WideString::npos || slash == 0) {
    // Not a path: the middle goes, as much kept of the start as of the end.
    const auto around = [&](std::size_t kept) {
      return text.substr(0, (kept + 1) / 2) + kEllipsis + text.substr(text.size() - kept / 2);
    };
    const std::size_t kept = Largest(
        text.size() - 1, [&](std::size_t n) { return fits(around(n)); }, any);
    return any ? around(kept) : WideString();
  }
  const WideString head = text.substr(0, slash), tail = text.substr(slash);
  // As much of the start as fits before the whole file name...
  const std::size_t kept = Largest(
      head.size(), [&](std::size_t n) { return fits(head.substr(0, n) + kEllipsis + tail); }, any);
  if (any) return head.substr(0, kept) + kEllipsis + tail;
  // ...or, when not even the name fits, as much of its end as fits.
  const std::size_t end = Largest(
      tail.size(), [&](std::size_t n) { return fits(kEllipsis + tail.substr(tail.size() - n)); }, any);
  return any ? kEllipsis + tail.substr(tail.size() - end) : WideString();
}

}  // namespace qvp::ui
