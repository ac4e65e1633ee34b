#pragma once
// The string encoding of every record: a 16-bit little-endian byte count,
// then that many bytes of 8-bit text, no terminator.
#include <cstdint>

#include "base/endian.h"
#include "base/types.h"

namespace qvp::archive {

constexpr std::size_t kMaxRecordString = 0xFFFF;

// Appends the encoded text. A text longer than 65,535 bytes cannot be
// stored; it raises FormatError rather than writing a length that lies.
void AppendRecordString(ByteWriter& out, const AnsiString& text);

}  // namespace qvp::archive
