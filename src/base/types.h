#pragma once
// The text and byte types every layer shares.
#include <cstdint>
#include <string>
#include <vector>

namespace qvp {

// 8-bit text in the Windows system code page: records, entry names, paths.
using AnsiString = std::string;
// UTF-16 text: everything the wizard shows.
using WideString = std::u16string;
// A block of bytes owned by whoever holds it.
using Buffer = std::vector<std::uint8_t>;

}  // namespace qvp
