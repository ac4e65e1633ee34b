#include "archive/stored_range.h"

#include <algorithm>

namespace qvp::archive {

bool StoredRange::LoadPiece() {
  const std::uint64_t index = next_ / kHashPiece;
  if (index == pieceIndex_) return true;
  if (index >= block_.Pieces->size()) return Fail();
  const std::uint64_t from = index * kHashPiece;
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kHashPiece, block_.Size - from));
  piece_.resize(n);
  if (file_->ReadAt(static_cast<std::int64_t>(block_.Offset + from), piece_.data(), n) != n ||
      Sha256(piece_.data(), n) != (*block_.Pieces)[static_cast<std::size_t>(index)])
    return Fail();
  pieceIndex_ = index;
  return true;
}

const std::uint8_t* StoredRange::Next(std::size_t& n, std::size_t max) {
  n = static_cast<std::size_t>(std::min<std::uint64_t>({left_, max, kStreamChunk}));
  if (n == 0) return nullptr;
  const std::uint8_t* data = nullptr;
  if (block_.Pieces) {
    // Only bytes of a piece whose hash held are handed on, never more than it holds.
    if (!LoadPiece()) return nullptr;
    const std::size_t at = static_cast<std::size_t>(next_ - pieceIndex_ * kHashPiece);
    n = std::min(n, piece_.size() - at);
    data = piece_.data() + at;
  } else {
    if (piece_.size() < n) piece_.resize(n);
    if (file_->ReadAt(static_cast<std::int64_t>(next_), piece_.data(), n) != n) {
      Fail();  // a short read ends the range
      return nullptr;
    }
    data = piece_.data();
  }
  crc_.Update(data, n);
  next_ += n;
  left_ -= n;
  return data;
}

bool StoredRange::ReadInto(std::uint8_t* destination) {
  return ReadAll([&](const std::uint8_t* data, std::size_t n) {
    destination = std::copy_n(data, n, destination);
    return true;
  });
}

bool StoredRange::ReadAndMatch(std::uint32_t crc) {
  return ReadAll([](const std::uint8_t*, std::size_t) { return true; }) && Matches(crc);
}

}  // namespace qvp::archive
