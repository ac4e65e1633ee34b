#pragma once
// The local clock, read safely from any thread, and the DOS date the
// archive formats store.
#include <cstdint>
#include <optional>

#include "base/types.h"

namespace qvp {

struct LocalTime {
  int Year = 0;   // 2026
  int Month = 0;  // 1 to 12
  int Day = 0;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
};

// Nothing when the system cannot tell the local time.
std::optional<LocalTime> LocalNow();

// The day as "20261215", or with a separator as "2026-12-15".
AnsiString DateText(const LocalTime& day, const char* separator = "");
// The time of day as "23:41:08".
AnsiString TimeText(const LocalTime& time);

// Midnight of that day as a DOS date and time pair: the date (years from
// 1980, earlier ones as 1980) in the high 16 bits, the time word 0.
std::uint32_t DosDateAtMidnight(const LocalTime& day);
// Today's midnight in that form: the date archives give the entries they
// write; 0 when the system cannot tell the local time.
std::uint32_t TodayAtMidnightAsDosDate();

}  // namespace qvp
