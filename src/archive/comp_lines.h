#pragma once
// The compiled script ("CompiledLines"): each line names its command by
// table position and carries its arguments as 8-bit strings.
#include <cstdint>
#include <vector>

#include "base/byte_reader.h"
#include "base/endian.h"
#include "base/types.h"

namespace qvp::archive {

struct TCompLine {
  std::int32_t Command = 0;  // 1-based command table position; 0 or less: no command (a label)
  std::vector<AnsiString> Args;
  std::int32_t ArgCount = 0;   // equals Args.size()
  std::int32_t LineIndex = 0;  // the line's own 0-based position

  bool operator==(const TCompLine&) const = default;
};

constexpr std::size_t kMaxCompiledLines = 0xFFFF;

class TCompLines {
 public:
  std::vector<TCompLine> Lines;
};

// FormatError when the record ends inside a value or counts more than it can hold.
std::vector<TCompLine> DecodeCompiledLines(ByteReader& reader);
// FormatError for more than 65,535 lines or an over-long argument.
void EncodeCompiledLines(ByteWriter& writer, const std::vector<TCompLine>& lines);

}  // namespace qvp::archive
