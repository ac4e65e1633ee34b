#include "archive/stored_range.h"

#include <algorithm>

namespace qvp::archive {

const std::uint8_t* StoredRange::Next(std::size_t& n, std::size_t max) {
  n = static_cast<std::size_t>(std::min<std::uint64_t>({left_, max, kStreamChunk}));
  if (n == 0) return nullptr;
  if (piece_.size() < n) piece_.resize(n);
  if (file_->ReadAt(static_cast<std::int64_t>(next_), piece_.data(), n) != n) {
    failed_ = true;  // a short read ends the range: it never matches
    left_ = 0;
    return nullptr;
  }
  crc_.Update(piece_.data(), n);
  next_ += n;
  left_ -= n;
  return piece_.data();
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
