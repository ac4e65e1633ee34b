/*
 * Takes the system time, breaks it into local calendar fields and turns such fields into texts or
 * a packed DOS date. LocalNow supplies the fields; the formatting and packing functions accept a
 * LocalTime from elsewhere too.
 */
#include "base/clock.h"

#include <ctime>

#include "base/format.h"

namespace qvp {
namespace {

// A negative value is written as zeros, since the unsigned cast would make it a huge number.
AnsiString Field(int value, int width) {
  return ZeroPaddedDecimal(static_cast<std::uint64_t>(value < 0 ? 0 : value), width);
}

}  // namespace

std::optional<LocalTime> LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // The forms that fill the caller's result: plain localtime shares one between threads.
#ifdef _WIN32
  if (localtime_s(&local, &now) != 0) return std::nullopt;
#else
  if (!localtime_r(&now, &local)) return std::nullopt;
#endif
  // std::tm counts years from 1900 and months from 0.
  return LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                   local.tm_hour,        local.tm_min,     local.tm_sec};
}

AnsiString DateText(const LocalTime& day, const char* separator) {
  return Field(day.Year, 4) + separator + Field(day.Month, 2) + separator + Field(day.Day, 2);
}

AnsiString TimeText(const LocalTime& time) {
  return Field(time.Hour, 2) + ":" + Field(time.Minute, 2) + ":" + Field(time.Second, 2);
}

std::uint32_t DosDateAtMidnight(const LocalTime& day) {
  const auto years = static_cast<std::uint32_t>(day.Year < 1980 ? 0 : day.Year - 1980);
  // Day takes bits 0 to 4, month 5 to 8, years from 9 up, so month and day must be in range.
  // 2026-12-15 gives 46, 12 and 15, packed as 0x5D8F.
  const std::uint32_t date =
      (years << 9) | (static_cast<std::uint32_t>(day.Month) << 5) | static_cast<std::uint32_t>(day.Day);
  return date << 16;
}

std::uint32_t TodayAtMidnightAsDosDate() {
  const std::optional<LocalTime> now = LocalNow();
  return now ? DosDateAtMidnight(*now) : 0;
}

}  // namespace qvp
