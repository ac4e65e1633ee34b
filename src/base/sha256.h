#pragma once
// SHA-256, for the digest that makes an install log tamper-evident.
#include <array>
#include <cstddef>
#include <cstdint>

#include "base/types.h"

namespace qvp {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest Sha256(const std::uint8_t* data, std::size_t size);
// Lower-case hexadecimal, 64 characters.
AnsiString Sha256Hex(const std::uint8_t* data, std::size_t size);

}  // namespace qvp
