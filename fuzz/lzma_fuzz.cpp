// Fuzz target: any bytes as an LZMA block. The first two bytes give the
// block's size (up to 64 KiB) and the size of the pieces it is fed in; the
// rest is the stream. Unpacking must end cleanly, within the buffer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/lzma.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t blockSize = static_cast<std::size_t>(data[0]) << 8 | data[1];
  const std::size_t piece = 1 + (data[1] % 64) * 97;
  std::vector<std::uint8_t> out(blockSize);
  qvp::archive::LzmaUnpacker unpacker(out.data(), out.size());
  for (std::size_t at = 2; at < size; at += piece) {
    const std::size_t n = size - at < piece ? size - at : piece;
    if (!unpacker.Feed(data + at, n)) break;
  }
  if (unpacker.Produced() > out.size()) __builtin_trap();
  if (unpacker.Finished() && unpacker.Produced() != out.size()) __builtin_trap();
  return 0;
}
