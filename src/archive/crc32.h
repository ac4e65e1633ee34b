#pragma once
// CRC-32 as zlib defines it (reflected polynomial 0xEDB88320), the checksum
// of every setup archive entry, block and table record.
#include <cstddef>
#include <cstdint>

namespace qvp::archive {

// A CRC-32 taken over bytes fed in any pieces: the value of the pieces fed so
// far, end to end. Nothing fed: 0, the CRC of no bytes.
class Crc32 {
 public:
  void Update(const void* data, std::size_t length);
  std::uint32_t Value() const { return register_ ^ kFinalXor; }

 private:
  static constexpr std::uint32_t kFinalXor = 0xFFFFFFFFu;
  std::uint32_t register_ = kFinalXor;  // preset, not yet inverted
};

// The CRC-32 of two runs of bytes end to end, from the CRC of each and the
// second's length (below 2 GiB: z_off_t is 32 bits on Windows).
std::uint32_t Crc32Combined(std::uint32_t first, std::uint32_t second, std::uint32_t secondLength);
// CRC-32 of the bytes.
std::uint32_t Crc32Of(const void* data, std::size_t length);
// CRC-32 of the block. Zero bytes leave crc untouched. True on success.
bool CalcCRC32(const void* data, std::size_t length, std::uint32_t& crc);

}  // namespace qvp::archive
