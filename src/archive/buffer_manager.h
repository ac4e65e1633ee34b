#pragma once
// Sequential reader over a block of stored bytes (an extracted archive entry).
// A typed read that would run past the block raises FormatError, so that a
// badly built record ends start-up through its error handling instead of
// reading beyond the block.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/types.h"

namespace qvp::archive {

class TBufferManager {
 public:
  // The block is the caller's and must outlive the reader.
  TBufferManager(const std::uint8_t* data, std::uint32_t size) : data_(data), size_(size) {}

  // The next min(length, remaining) bytes; nothing (got 0) at the end or on an empty block.
  std::optional<Buffer> Read(std::uint32_t length, std::uint32_t& got);
  // Copies the next min(length, remaining) bytes; destination keeps its bytes at the end.
  void ReadInto(std::uint32_t length, void* destination);
  void Seek(std::uint32_t position) { position_ = position; }

  std::uint16_t BufReadWord();
  std::int32_t BufReadInt32();
  AnsiString BufReadString();

  std::uint32_t Position() const { return position_; }
  std::uint32_t Size() const { return size_; }
  std::uint32_t Remaining() const { return position_ < size_ ? size_ - position_ : 0; }

 private:
  // The next count bytes, or FormatError when fewer remain.
  const std::uint8_t* Take(std::uint32_t count, const char* what);

  const std::uint8_t* data_;
  std::uint32_t position_ = 0;
  std::uint32_t size_;
};

}  // namespace qvp::archive
