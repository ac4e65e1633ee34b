#include "archive/crc32.h"

#include <zlib.h>

#include <algorithm>

namespace qvp::archive {

void Crc32::Update(const void* data, std::size_t length) {
  // zlib's crc32 takes and returns the finished (inverted) value.
  uLong crc = Value();
  const auto* p = static_cast<const Bytef*>(data);
  while (length > 0) {
    const uInt chunk = static_cast<uInt>(std::min<std::size_t>(length, 1u << 30));
    crc = ::crc32(crc, p, chunk);
    p += chunk;
    length -= chunk;
  }
  register_ = static_cast<std::uint32_t>(crc) ^ kFinalXor;
}

std::uint32_t Crc32Combined(std::uint32_t first, std::uint32_t second, std::uint32_t secondLength) {
  return static_cast<std::uint32_t>(::crc32_combine(first, second, static_cast<z_off_t>(secondLength)));
}

std::uint32_t Crc32Of(const void* data, std::size_t length) {
  Crc32 crc;
  crc.Update(data, length);
  return crc.Value();
}

bool CalcCRC32(const void* data, std::size_t length, std::uint32_t& crc) {
  if (length == 0) return true;
  if (data == nullptr) return false;
  crc = Crc32Of(data, length);
  return true;
}

}  // namespace qvp::archive
