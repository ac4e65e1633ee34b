#pragma once
// SHA-256, for the digest that makes an install log tamper-evident, for the
// builder to tell identical files, and for the hash of every block of a setup
// archive, checked as it is read.
#include <array>
#include <cstddef>
#include <cstdint>

#include "base/types.h"

namespace qvp {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest Sha256(const std::uint8_t* data, std::size_t size);

// The same digest of bytes handed on in pieces of any size.
class Sha256Stream {
 public:
  void Update(const std::uint8_t* data, std::size_t size);
  Sha256Digest Final();

 private:
  std::uint32_t state_[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::uint8_t pending_[64] = {};
  std::size_t pendingSize_ = 0;
  std::uint64_t total_ = 0;
};
// Whether this processor's SHA instructions do the work (the same digests, faster).
bool Sha256UsesProcessorInstructions();
// Lower-case hexadecimal, 64 characters.
AnsiString Sha256Hex(const std::uint8_t* data, std::size_t size);

}  // namespace qvp
