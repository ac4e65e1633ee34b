#pragma once
// Numbers formatted for people.
#include <cstdint>

#include "base/types.h"

namespace qvp {

// 12.50 MB: two decimals with ".", a space, then Bytes, KB, MB or GB.
AnsiString FormatSize(std::uint64_t bytes);

}  // namespace qvp
