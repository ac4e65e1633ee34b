#include "base/format.h"

#include <cmath>
#include <cstdio>

namespace qvp {

AnsiString FormatSize(std::uint64_t bytes) {
  static const char* const kUnits[] = {"Bytes", "KB", "MB", "GB"};
  long double value = static_cast<long double>(bytes);
  int unit = 0;
  long double whole = 0;
  do {
    value /= 1024;
    whole = std::trunc(value);
    if (whole > 0) ++unit;
  } while (whole != 0 && unit != 3);
  if (whole == 0) value *= 1024;  // the last division went one unit too far
  char text[64];
  std::snprintf(text, sizeof text, "%.2Lf %s", value, kUnits[unit]);
  return text;
}

}  // namespace qvp
