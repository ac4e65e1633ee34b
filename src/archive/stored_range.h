#pragma once
// A range of an archive's stored bytes: read front to back in pieces of at
// most kStreamChunk, never past its end, with the CRC-32 of what was read and,
// for a block that has one, its SHA-256. The layer under every reader of
// stored bytes: verification, the decoders of blocks, raw blocks and entries
// stored one by one; so the bytes a hash was checked on are the bytes used.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "archive/crc32.h"
#include "base/sha256.h"
#include "base/types.h"
#include "platform/file.h"

namespace qvp::archive {

// No entry is held whole while it is checked or written out: it goes through buffers of this size.
constexpr std::size_t kStreamChunk = 256u * 1024;

// Takes a piece of content; false stops the reading.
using ByteSink = std::function<bool(const std::uint8_t*, std::size_t)>;

class StoredRange {
 public:
  // The caller has checked that the range lies inside the file.
  // hash: what the whole range's SHA-256 must be (it outlives the range), or none.
  StoredRange(platform::File& file, std::uint64_t offset, std::uint64_t length,
              const Sha256Digest* hash = nullptr);

  std::uint64_t Left() const { return left_; }
  // The next piece, at most max bytes, valid until the next read; nullptr
  // when the range is read or the file ends first. Each piece is read at its
  // own position: ranges of one file may be read on several threads at once.
  const std::uint8_t* Next(std::size_t& n, std::size_t max = kStreamChunk);
  // Everything left, piece by piece, handed to take (a callable as ByteSink
  // is); false when the file ends first or take returns false.
  template <typename Take>
  bool ReadAll(Take&& take) {
    while (left_ > 0) {
      std::size_t n = 0;
      const std::uint8_t* data = Next(n);
      if (!data || !take(data, n)) return false;
    }
    return true;
  }
  // Everything left, into destination.
  bool ReadInto(std::uint8_t* destination);
  // Everything left, only for its CRC: whether the range's bytes have this one.
  bool ReadAndMatch(std::uint32_t crc);
  // Whether the range was read to its end and its bytes have this CRC (and its hash).
  bool Matches(std::uint32_t crc) const {
    return !failed_ && left_ == 0 && crc_.Value() == crc && (!hash_ || hashHolds_ == Verdict::Held);
  }
  // Reads all that is left into memory and checks the whole range against
  // its hash; the pieces after come from memory, so a reader that must judge
  // the range before its end (an entry that ends inside a block) uses only
  // bytes that were checked. True at once without a hash; false when the
  // file ends first or the hash differs. Holds up to Left() bytes.
  bool Seal();

 private:
  enum class Verdict { Open, Held, Refused };
  void Take(const std::uint8_t* data, std::size_t n);

  platform::File* file_;
  std::uint64_t next_;
  std::uint64_t left_;
  const Sha256Digest* hash_;
  Buffer piece_;
  Crc32 crc_;
  Sha256Stream sha_;
  Verdict hashHolds_ = Verdict::Open;
  Buffer held_;  // sealed: what was left, read and checked
  std::size_t heldAt_ = 0;
  bool sealed_ = false;
  bool failed_ = false;
};

}  // namespace qvp::archive
