#pragma once
// The one reader of stored little-endian records. Every read is checked
// against the bytes that remain; a read that would run past them raises
// FormatError naming what was being read, where, and in what.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/types.h"

namespace qvp {

class ByteReader {
 public:
  // The bytes are the caller's and must outlive the reader. context names the
  // block in error messages ("Record", "The install log C:\...").
  ByteReader(const std::uint8_t* data, std::size_t size, std::string context = "Record")
      : data_(data), size_(data ? size : 0), context_(std::move(context)) {}
  explicit ByteReader(const Buffer& block, std::string context = "Record")
      : ByteReader(block.data(), block.size(), std::move(context)) {}

  std::uint8_t U8(const char* what = "a byte");
  std::uint16_t U16(const char* what = "a 16-bit value");
  std::uint32_t U32(const char* what = "a 32-bit value");
  std::int32_t I32(const char* what = "a 32-bit value");
  std::uint64_t U64(const char* what = "a 64-bit value");
  // A text of a fixed length, and one preceded by its 16-bit byte count.
  AnsiString Text(std::size_t length, const char* what = "a string");
  AnsiString Text16(const char* what = "a string");
  // The next count bytes, in place.
  const std::uint8_t* Bytes(std::size_t count, const char* what);
  void Skip(std::size_t count, const char* what = "skipped bytes");

  // Fields at named offsets from the start, without moving the position.
  std::uint16_t U16At(std::size_t offset, const char* what) const;
  std::uint32_t U32At(std::size_t offset, const char* what) const;

  // Up to count bytes, fewer at the end; the position moves past them.
  std::size_t ReadSome(void* destination, std::size_t count);
  // Any position; one past the end reads nothing.
  void Seek(std::size_t offset) { offset_ = offset; }

  std::size_t Offset() const { return offset_; }
  std::size_t Size() const { return size_; }
  std::size_t Remaining() const { return offset_ < size_ ? size_ - offset_ : 0; }

 private:
  const std::uint8_t* At(std::size_t offset, std::size_t count, const char* what) const;

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t offset_ = 0;
  std::string context_;
};

// A whole block read as one record, context naming it in errors:
// Decoded(DecodeProductInfo, bytes, "The product information").
template <typename T>
T Decoded(T (*decode)(ByteReader&), const std::uint8_t* data, std::size_t size, std::string context) {
  ByteReader reader(data, size, std::move(context));
  return decode(reader);
}
template <typename T>
T Decoded(T (*decode)(ByteReader&), const Buffer& block, std::string context) {
  return Decoded(decode, block.data(), block.size(), std::move(context));
}

}  // namespace qvp
