#pragma once
// A zlib block's content, unpacked whole (its blocks are small: zlib's window
// is 32 KiB) into content, which takes the block's size. True when the
// stream ended at the block's size and the stored bytes match its CRC (and
// hashes, piece by piece: stored comes from WholeBlock).
#include "archive/pak.h"
#include "archive/stored_range.h"

namespace qvp::archive {

bool UnpackZlibBlock(const TPakBlock& block, StoredRange stored, Buffer& content);

}  // namespace qvp::archive
