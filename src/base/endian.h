#pragma once
// Little-endian loads and stores for every stored format. No struct casts of
// file bytes anywhere: fields are assembled byte by byte.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/types.h"

namespace qvp {

inline std::uint16_t LoadLE16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t LoadLE32(const std::uint8_t* p) {
  // Widened to unsigned first: as a plain int, a top byte of 0x80 or more would be shifted into
  // the sign bit.
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline std::uint64_t LoadLE64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(LoadLE32(p)) | (static_cast<std::uint64_t>(LoadLE32(p + 4)) << 32);
}

inline void StoreLE16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void StoreLE32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

// Appends little-endian fields to a growing buffer.
class ByteWriter {
 public:
  explicit ByteWriter(Buffer& out) : out_(out) {}

  void U8(std::uint8_t v) { out_.push_back(v); }
  void U16(std::uint16_t v) { StoreLE16(Grow(2), v); }
  void U32(std::uint32_t v) { StoreLE32(Grow(4), v); }
  void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  void U64(std::uint64_t v) {
    U32(static_cast<std::uint32_t>(v));
    U32(static_cast<std::uint32_t>(v >> 32));
  }
  void Bytes(const void* data, std::size_t size) {
    // Growing may move the buffer's storage before the copy, so data must not point into that same
    // buffer. With size 0, data is not touched.
    if (size > 0) std::memcpy(Grow(size), data, size);
  }

 private:
  // The pointer returned holds only until the buffer grows again.
  std::uint8_t* Grow(std::size_t size) {
    const std::size_t old = out_.size();
    out_.resize(old + size);
    return out_.data() + old;
  }

  // Held by reference: the buffer must outlive the writer.
  Buffer& out_;
};

// The bytes an encoder writes for a value: Encoded(EncodeSetupInfo, info).
template <typename T>
Buffer Encoded(void (*encode)(ByteWriter&, const T&), const T& value) {
  Buffer out;
  ByteWriter writer(out);
  encode(writer, value);
  return out;
}

}  // namespace qvp
