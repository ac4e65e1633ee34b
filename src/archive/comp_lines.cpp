#include "archive/comp_lines.h"

#include <string>

#include "archive/record_string.h"
#include "base/endian.h"
#include "base/errors.h"

namespace qvp::archive {

// The smallest stored line: command, line index and argument count.
constexpr std::uint32_t kLineHeaderSize = 12;
// The smallest stored argument: an empty string's length.
constexpr std::uint32_t kEmptyStringSize = 2;

std::vector<TCompLine> DecodeCompiledLines(ByteReader& reader) {
  const std::uint16_t count = reader.U16();
  // Counts are checked against the bytes that remain before anything is allocated.
  if (static_cast<std::uint64_t>(count) * kLineHeaderSize > reader.Remaining())
    throw FormatError("Compiled script announces " + std::to_string(count) + " lines but holds only " +
                      std::to_string(reader.Remaining()) + " bytes");
  std::vector<TCompLine> lines(count);
  for (TCompLine& line : lines) {
    line.Command = reader.I32();
    line.LineIndex = reader.I32();
    line.ArgCount = reader.I32();
    if (line.ArgCount <= 0) {
      line.ArgCount = 0;  // keeps ArgCount equal to the length of Args
      continue;
    }
    if (static_cast<std::uint64_t>(line.ArgCount) * kEmptyStringSize > reader.Remaining())
      throw FormatError("Compiled line " + std::to_string(line.LineIndex) + " announces " +
                        std::to_string(line.ArgCount) + " arguments beyond the end of the script");
    line.Args.resize(static_cast<std::size_t>(line.ArgCount));
    for (AnsiString& arg : line.Args) arg = reader.Text16();
  }
  return lines;
}

void EncodeCompiledLines(ByteWriter& writer, const std::vector<TCompLine>& lines) {
  if (lines.size() > kMaxCompiledLines)
    throw FormatError("A compiled script holds at most 65535 lines, not " + std::to_string(lines.size()));
  writer.U16(static_cast<std::uint16_t>(lines.size()));
  for (const TCompLine& line : lines) {
    writer.I32(line.Command);
    writer.I32(line.LineIndex);
    writer.I32(static_cast<std::int32_t>(line.Args.size()));
    for (const AnsiString& arg : line.Args) AppendRecordString(writer, arg);
  }
}

}  // namespace qvp::archive
