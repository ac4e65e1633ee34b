/*
 * Hands out bytes from a position that Read alone advances; the typed reads go through it.
 */
#include "vfs/file_buffer.h"

#include <algorithm>
#include <cstring>

#include "base/endian.h"
#include "vfs/format.h"

namespace qvp::vfs {

std::size_t TVFSFileBuffer::Read(void* destination, std::size_t count) {
  // position_ never passes the end, so the subtraction cannot wrap; at the end n is 0 and nothing
  // is copied.
  const std::size_t n = std::min(count, data_.size() - position_);
  if (n > 0) std::memcpy(destination, data_.data() + position_, n);
  position_ += n;
  return n;
}

std::uint32_t TVFSFileBuffer::ReadU32() {
  std::uint8_t bytes[4];
  if (Read(bytes, 4) != 4) throw VfsError("A content ends inside a 32-bit value");
  return LoadLE32(bytes);
}

AnsiString TVFSFileBuffer::ReadText(std::size_t length) {
  AnsiString text(length, '\0');
  if (Read(text.data(), length) != length) throw VfsError("A content ends inside a text");
  return text;
}

}  // namespace qvp::vfs
