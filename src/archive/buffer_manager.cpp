#include "archive/buffer_manager.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/endian.h"
#include "base/errors.h"

namespace qvp::archive {

std::optional<Buffer> TBufferManager::Read(std::uint32_t length, std::uint32_t& got) {
  got = std::min(length, Remaining());
  if (data_ == nullptr || got == 0) {
    got = 0;
    return std::nullopt;
  }
  Buffer out(data_ + position_, data_ + position_ + got);
  position_ += got;
  return out;
}

void TBufferManager::ReadInto(std::uint32_t length, void* destination) {
  const std::uint32_t count = std::min(length, Remaining());
  if (data_ == nullptr || count == 0) return;
  std::memcpy(destination, data_ + position_, count);
  position_ += count;
}

const std::uint8_t* TBufferManager::Take(std::uint32_t count, const char* what) {
  if (data_ == nullptr || Remaining() < count)
    throw FormatError(std::string("Record ends inside ") + what + " at offset " +
                      std::to_string(position_) + " of " + std::to_string(size_) + " bytes");
  const std::uint8_t* p = data_ + position_;
  position_ += count;
  return p;
}

std::uint16_t TBufferManager::BufReadWord() { return LoadLE16(Take(2, "a 16-bit value")); }

std::int32_t TBufferManager::BufReadInt32() {
  return static_cast<std::int32_t>(LoadLE32(Take(4, "a 32-bit value")));
}

AnsiString TBufferManager::BufReadString() {
  const std::uint16_t length = LoadLE16(Take(2, "a string length"));
  const std::uint8_t* p = Take(length, "a string");
  return AnsiString(reinterpret_cast<const char*>(p), length);
}

}  // namespace qvp::archive
