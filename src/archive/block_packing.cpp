// How the builder packs a block of a setup archive.
#include "archive/block_writer.h"
#include "archive/crc32.h"
#include "archive/lzma.h"
#include "archive/x86_filter.h"

#include <algorithm>

namespace qvp::archive {

PackedBlock PackBlock(const std::uint8_t* data, std::size_t size, Compression method,
                      std::uint32_t dictionarySize, bool x86Code, bool probe) {
  PackedBlock block;
  block.OrigSize = static_cast<std::uint32_t>(size);
  if (size == 0) return block;
  std::optional<Buffer> packed;
  if (!probe || ProbePacks(data, size)) {
    if (method == Compression::Lzma) {
      // A dictionary larger than the block holds nothing more; one smaller than 4 KiB the SDK refuses.
      const std::uint32_t dictionary =
          std::max<std::uint32_t>(4096, std::min<std::uint32_t>(dictionarySize, block.OrigSize));
      if (x86Code) {
        Buffer filtered(data, data + size);
        X86FilterEncode(filtered.data(), filtered.size());
        packed = LzmaPack(filtered.data(), size, dictionary, size - 1);
        if (packed) block.Method = BlockMethod::LzmaX86;
      } else {
        packed = LzmaPack(data, size, dictionary, size - 1);
        if (packed) block.Method = BlockMethod::Lzma;
      }
    } else {
      packed = DeflateContent(data, size);
      if (packed && packed->size() < size)
        block.Method = BlockMethod::Zlib;
      else
        packed.reset();
    }
  }
  block.Stored = packed ? std::move(*packed) : Buffer(data, data + size);
  CalcCRC32(block.Stored.data(), block.Stored.size(), block.CRC);
  block.PieceHashes = HashPiecesOf(block.Stored);
  return block;
}

PackedBlock RawBlock(const std::uint8_t* data, std::size_t size) {
  PackedBlock block;
  block.OrigSize = static_cast<std::uint32_t>(size);
  block.Stored.assign(data, data + size);
  CalcCRC32(block.Stored.data(), block.Stored.size(), block.CRC);
  block.PieceHashes = HashPiecesOf(block.Stored);
  return block;
}

}  // namespace qvp::archive
