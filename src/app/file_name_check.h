#pragma once
// The check that a setup still carries the file name it was built with; the
// copy counters that browsers add to downloads ("setup(2).exe") are allowed.
#include "base/types.h"

namespace qvp::app {

// The name with "(n)" and "[n]" counters (n: digits 1 to 9, or nothing) removed.
AnsiString StripCopyCounters(const AnsiString& fileName);
// actual and expected are passed lower-cased.
bool SameSetupFileName(const AnsiString& actual, const AnsiString& expected);

}  // namespace qvp::app
