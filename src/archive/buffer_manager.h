#pragma once
// Sequential reader over a block of stored bytes (an extracted archive entry),
// under the names the record code uses; the bounds are ByteReader's. A typed
// read that would run past the block raises FormatError, so that a badly
// built record ends start-up through its error handling.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/byte_reader.h"
#include "base/types.h"

namespace qvp::archive {

class TBufferManager {
 public:
  // The block is the caller's and must outlive the reader.
  TBufferManager(const std::uint8_t* data, std::uint32_t size) : reader_(data, size) {}

  // The next min(length, remaining) bytes; nothing (got 0) at the end or on an empty block.
  std::optional<Buffer> Read(std::uint32_t length, std::uint32_t& got);
  // Copies the next min(length, remaining) bytes; destination keeps its bytes at the end.
  void ReadInto(std::uint32_t length, void* destination) { reader_.ReadSome(destination, length); }
  void Seek(std::uint32_t position) { reader_.Seek(position); }

  std::uint8_t BufReadByte(const char* what = "a byte") { return reader_.U8(what); }
  std::uint16_t BufReadWord() { return reader_.U16(); }
  std::int32_t BufReadInt32() { return reader_.I32(); }
  AnsiString BufReadString() { return reader_.Text16(); }

  std::uint32_t Position() const { return static_cast<std::uint32_t>(reader_.Offset()); }
  std::uint32_t Size() const { return static_cast<std::uint32_t>(reader_.Size()); }
  std::uint32_t Remaining() const { return static_cast<std::uint32_t>(reader_.Remaining()); }

 private:
  ByteReader reader_;
};

}  // namespace qvp::archive
