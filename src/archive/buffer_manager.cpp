/*
 * Hands out the reader's next bytes as a buffer of their own, cut to what remains in the block.
 */
#include "archive/buffer_manager.h"

#include <algorithm>

namespace qvp::archive {

std::optional<Buffer> TBufferManager::Read(std::uint32_t length, std::uint32_t& got) {
  got = static_cast<std::uint32_t>(std::min<std::size_t>(length, reader_.Remaining()));
  if (got == 0) return std::nullopt;
  Buffer out(got);
  reader_.ReadSome(out.data(), got);
  return out;
}

}  // namespace qvp::archive
