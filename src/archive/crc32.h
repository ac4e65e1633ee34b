#pragma once
// CRC-32 as zlib defines it (reflected polynomial 0xEDB88320), the checksum
// of every setup archive entry.
#include <cstddef>
#include <cstdint>

namespace qvp::archive {

constexpr std::uint32_t kCrcRegisterPreset = 0xFFFFFFFFu;

// The CRC register (preset 0xFFFFFFFF, not yet inverted) after feeding length bytes.
std::uint32_t UpdateCRC32(std::uint32_t crcRegister, const void* data, std::size_t length);
// CRC-32 of the block. Zero bytes leave crc untouched. True on success.
bool CalcCRC32(const void* data, std::size_t length, std::uint32_t& crc);

}  // namespace qvp::archive
