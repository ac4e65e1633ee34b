/*
 * Reads little-endian values from a caller's byte block while moving a position forward. The
 * sequential reads go through Bytes, which checks the range in At and moves the position
 * afterwards, so a refused read leaves it where it was. U16At and U32At call At directly and leave
 * the position alone. ReadSome shortens the request where the others throw.
 */
#include "base/byte_reader.h"

#include <algorithm>
#include <cstring>

#include "base/endian.h"
#include "base/errors.h"

namespace qvp {

const std::uint8_t* ByteReader::At(std::size_t offset, std::size_t count, const char* what) const {
  // Subtracting avoids offset + count, which could wrap. With size_ 10 and offset 8, a count of 2
  // passes and 3 throws.
  if (offset > size_ || size_ - offset < count)
    throw FormatError(context_ + " ends inside " + what + " at offset " + std::to_string(offset) + " of " +
                      std::to_string(size_) + " bytes");
  return data_ + offset;
}

const std::uint8_t* ByteReader::Bytes(std::size_t count, const char* what) {
  const std::uint8_t* p = At(offset_, count, what);
  offset_ += count;
  return p;
}

std::uint8_t ByteReader::U8(const char* what) { return *Bytes(1, what); }
std::uint16_t ByteReader::U16(const char* what) { return LoadLE16(Bytes(2, what)); }
std::uint32_t ByteReader::U32(const char* what) { return LoadLE32(Bytes(4, what)); }
std::int32_t ByteReader::I32(const char* what) { return static_cast<std::int32_t>(U32(what)); }
std::uint64_t ByteReader::U64(const char* what) { return LoadLE64(Bytes(8, what)); }

AnsiString ByteReader::Text(std::size_t length, const char* what) {
  const std::uint8_t* p = Bytes(length, what);
  return AnsiString(reinterpret_cast<const char*>(p), length);
}

AnsiString ByteReader::Text16(const char* what) {
  // If the text itself is then refused, the position stays just after these two length bytes.
  const std::uint16_t length = U16("a string length");
  return Text(length, what);
}

void ByteReader::Skip(std::size_t count, const char* what) { Bytes(count, what); }

std::uint16_t ByteReader::U16At(std::size_t offset, const char* what) const {
  return LoadLE16(At(offset, 2, what));
}

std::uint32_t ByteReader::U32At(std::size_t offset, const char* what) const {
  return LoadLE32(At(offset, 4, what));
}

std::size_t ByteReader::ReadSome(void* destination, std::size_t count) {
  const std::size_t n = std::min(count, Remaining());
  // Also taken when Seek has gone past the end, before a pointer is formed from that offset.
  if (n == 0) return 0;
  std::memcpy(destination, data_ + offset_, n);
  offset_ += n;
  return n;
}

}  // namespace qvp
