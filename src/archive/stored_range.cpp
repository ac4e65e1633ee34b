#include "archive/stored_range.h"

#include <algorithm>

namespace qvp::archive {

StoredRange::StoredRange(platform::File& file, std::uint64_t offset, std::uint64_t length,
                         const Sha256Digest* hash)
    : file_(&file), next_(offset), left_(length), hash_(hash) {
  if (hash_ && left_ == 0) hashHolds_ = Sha256(nullptr, 0) == *hash_ ? Verdict::Held : Verdict::Refused;
}

void StoredRange::Take(const std::uint8_t* data, std::size_t n) {
  crc_.Update(data, n);
  if (!hash_) return;
  sha_.Update(data, n);
  if (left_ == n) hashHolds_ = sha_.Final() == *hash_ ? Verdict::Held : Verdict::Refused;
}

const std::uint8_t* StoredRange::Next(std::size_t& n, std::size_t max) {
  n = static_cast<std::size_t>(std::min<std::uint64_t>({left_, max, kStreamChunk}));
  if (n == 0) return nullptr;
  if (sealed_) {
    const std::uint8_t* data = held_.data() + heldAt_;
    heldAt_ += n;
    left_ -= n;
    return data;
  }
  if (piece_.size() < n) piece_.resize(n);
  if (file_->ReadAt(static_cast<std::int64_t>(next_), piece_.data(), n) != n) {
    failed_ = true;  // a short read ends the range: it never matches
    left_ = 0;
    return nullptr;
  }
  Take(piece_.data(), n);
  next_ += n;
  left_ -= n;
  return piece_.data();
}

bool StoredRange::Seal() {
  if (!hash_) return true;
  if (sealed_ || failed_) return !failed_ && hashHolds_ == Verdict::Held;
  // The piece a reader still holds stays where it is.
  held_.resize(static_cast<std::size_t>(left_));
  for (std::size_t at = 0; at < held_.size();) {
    const std::size_t n = std::min(kStreamChunk, held_.size() - at);
    if (file_->ReadAt(static_cast<std::int64_t>(next_ + at), held_.data() + at, n) != n) {
      failed_ = true;
      left_ = 0;
      held_ = Buffer{};
      return false;
    }
    at += n;
  }
  next_ += held_.size();
  if (!held_.empty()) Take(held_.data(), held_.size());  // the last bytes: the hash's verdict
  sealed_ = true;
  return hashHolds_ == Verdict::Held;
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
