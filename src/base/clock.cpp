#include "base/clock.h"

#include <ctime>
#include <mutex>

namespace qvp {

std::optional<LocalTime> LocalNow() {
  static std::mutex mutex;  // localtime shares one result between its callers
  std::lock_guard lock(mutex);
  const std::time_t now = std::time(nullptr);
  const std::tm* local = std::localtime(&now);
  if (!local) return std::nullopt;
  return LocalTime{local->tm_year + 1900, local->tm_mon + 1, local->tm_mday,
                   local->tm_hour,        local->tm_min,     local->tm_sec};
}

std::uint32_t DosDateAtMidnight(const LocalTime& day) {
  const auto years = static_cast<std::uint32_t>(day.Year < 1980 ? 0 : day.Year - 1980);
  const std::uint32_t date =
      (years << 9) | (static_cast<std::uint32_t>(day.Month) << 5) | static_cast<std::uint32_t>(day.Day);
  return date << 16;
}

}  // namespace qvp
