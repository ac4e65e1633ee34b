#pragma once
// Numbers formatted for people and for stored texts, without the C library's
// printf family: its floating-point machinery is a sixteenth of the stub.
#include <cstdint>

#include "base/types.h"

namespace qvp {

// 12.50 MB: two decimals with ".", a space, then Bytes, KB, MB or GB. The
// decimals are rounded to nearest, an exact half to even, as printf does.
AnsiString FormatSize(std::uint64_t bytes);

// Decimal digits, with leading zeros up to width ("0007" for 7 and 4).
AnsiString ZeroPaddedDecimal(std::uint64_t value, int width);
// Lower-case hexadecimal digits, with leading zeros up to width.
AnsiString ZeroPaddedHex(std::uint64_t value, int width);

}  // namespace qvp
