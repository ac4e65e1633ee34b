// Fuzz target: any bytes as an LZMA block. The first two bytes give the
// block's size (up to 64 KiB) and the size of the pieces it is fed in; the
// rest is the stream. Unpacking must end cleanly, within the buffer.
#include <cstddef>
#include <cstdint>

#include "archive/lzma.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t blockSize = static_cast<std::size_t>(data[0]) << 8 | data[1];
  const std::size_t piece = 1 + (data[1] % 64) * 97;
  const std::size_t wanted = 1 + (data[0] % 16) * 4099;
  qvp::archive::LzmaUnpacker unpacker(blockSize);
  std::size_t handed = 0;
  const auto sink = [&](const std::uint8_t*, std::size_t n) {
    if (n > wanted) __builtin_trap();
    handed += n;
    return true;
  };
  for (std::size_t at = 2; at < size && !unpacker.Failed();) {
    const std::size_t n = size - at < piece ? size - at : piece;
    const std::size_t used = unpacker.Unpack(data + at, n, wanted, sink);
    at += used > 0 ? used : n;
  }
  for (std::size_t before = ~std::size_t{0}; before != unpacker.Produced();) {
    before = unpacker.Produced();
    unpacker.Unpack(nullptr, 0, wanted, sink);
  }
  unpacker.Unpack(nullptr, 0, 0, sink);
  if (handed != unpacker.Produced() || handed > blockSize) __builtin_trap();
  if (unpacker.Finished() && handed != blockSize) __builtin_trap();
  return 0;
}
