/*
 * Turns unsigned integers into decimal or hexadecimal text and byte counts into sizes with a unit.
 * Digits does the conversion for both, filling its array from the end backwards.
 */
#include "base/format.h"

namespace qvp {
namespace {

AnsiString Digits(std::uint64_t value, unsigned base, int width) {
  // Room for 64 digits; a larger width is cut to that.
  char text[64];
  char* end = text + sizeof text;
  char* at = end;
  do {
    *--at = "0123456789abcdef"[value % base];
    value /= base;
  } while (value != 0);
  while (end - at < width && at > text) *--at = '0';
  return AnsiString(at, end);
}

}  // namespace

AnsiString FormatSize(std::uint64_t bytes) {
  static const char* const kUnits[] = {"Bytes", "KB", "MB", "GB"};
  unsigned unit = 0;
  while (unit < 3 && (bytes >> (10 * (unit + 1))) != 0) ++unit;
  const unsigned shift = 10 * unit;
  std::uint64_t whole = bytes >> shift;
  // The part below one unit, in hundredths: under 2^30 times 100, no overflow.
  const std::uint64_t below = (bytes & ((std::uint64_t{1} << shift) - 1)) * 100;
  std::uint64_t cents = below >> shift;
  const std::uint64_t rest = below - (cents << shift);
  const std::uint64_t half = shift ? std::uint64_t{1} << (shift - 1) : 1;  // unit 0 has no rest
  // 1152 bytes are 1.125 KB: cents is 12, even, and stays. 1408 bytes are 1.375 KB: 37 is odd and
  // becomes 38.
  if (rest > half || (rest == half && cents % 2 == 1)) ++cents;
  // Carries into the whole part: 2047 bytes give "2.00 KB".
  if (cents == 100) {
    ++whole;
    cents = 0;
  }
  return Digits(whole, 10, 1) + "." + Digits(cents, 10, 2) + " " + kUnits[unit];
}

AnsiString ZeroPaddedDecimal(std::uint64_t value, int width) { return Digits(value, 10, width); }

AnsiString ZeroPaddedHex(std::uint64_t value, int width) { return Digits(value, 16, width); }

}  // namespace qvp
