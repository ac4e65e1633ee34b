/*
 * Compares a setup's file name with the expected one after removing copy counters, first in round
 * and then in square brackets.
 */
#include "app/file_name_check.h"

#include <algorithm>

namespace qvp::app {
namespace {

// An empty text passes too, so "()" is removed; "(10)" stays because of its 0.
bool IsCopyCounter(const AnsiString& inner) {
  return std::all_of(inner.begin(), inner.end(), [](char c) { return c >= '1' && c <= '9'; });
}

// "a(b)(2).exe" becomes "a(b).exe". An opening bracket without a closing one is kept with all that
// follows.
AnsiString BracketFilter(const AnsiString& name, char open, char close) {
  AnsiString result;
  AnsiString rest = name;
  while (!rest.empty()) {
    const auto at = rest.find(open);
    if (at == AnsiString::npos) {
      result += rest;
      break;
    }
    result += rest.substr(0, at);
    rest = rest.substr(at + 1);
    const auto end = rest.find(close);
    if (end == AnsiString::npos) {
      result += open + rest;
      break;
    }
    const AnsiString inner = rest.substr(0, end);
    if (!IsCopyCounter(inner)) result += open + inner + close;
    rest = rest.substr(end + 1);
  }
  return result;
}

}  // namespace

AnsiString StripCopyCounters(const AnsiString& fileName) {
  return BracketFilter(BracketFilter(fileName, '(', ')'), '[', ']');
}

bool SameSetupFileName(const AnsiString& actual, const AnsiString& expected) {
  return StripCopyCounters(actual) == expected;
}

}  // namespace qvp::app
