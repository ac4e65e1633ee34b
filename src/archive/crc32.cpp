/*
 * Computes CRC-32 through zlib, converting between the raw register that callers carry from piece
 * to piece and the inverted value zlib works with.
 */
#include "archive/crc32.h"

#include <zlib.h>

#include <algorithm>

namespace qvp::archive {

std::uint32_t UpdateCRC32(std::uint32_t crcRegister, const void* data, std::size_t length) {
  // zlib's crc32 takes and returns the finished (inverted) value.
  uLong crc = crcRegister ^ 0xFFFFFFFFu;
  const auto* p = static_cast<const Bytef*>(data);
  while (length > 0) {
    // zlib takes its length as a uInt, so longer input goes in pieces of at most 1 GiB.
    const uInt chunk = static_cast<uInt>(std::min<std::size_t>(length, 1u << 30));
    crc = ::crc32(crc, p, chunk);
    p += chunk;
    length -= chunk;
  }
  return static_cast<std::uint32_t>(crc) ^ 0xFFFFFFFFu;
}

bool CalcCRC32(const void* data, std::size_t length, std::uint32_t& crc) {
  if (length == 0) return true;
  if (data == nullptr) return false;
  crc = UpdateCRC32(kCrcRegisterPreset, data, length) ^ 0xFFFFFFFFu;
  return true;
}

}  // namespace qvp::archive
