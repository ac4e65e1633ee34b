/*
 * Stored pieces are inflated straight into the presized buffer; the checksum, the stream's end and
 * the length are tested only once ReadAll succeeds.
 */
#include "archive/zlib_block.h"

#include "archive/inflater.h"

namespace qvp::archive {

bool UnpackZlibBlock(const TPakBlock& block, StoredRange stored, Buffer& content) {
  content.resize(block.OrigSize);
  Inflater inflater(content.data(), content.size());
  return stored.ReadAll([&](const std::uint8_t* data, std::size_t n) { return inflater.Feed(data, n); }) &&
         stored.Matches(block.CRC) && inflater.Finished() && inflater.TotalOut() == block.OrigSize;
}

}  // namespace qvp::archive
