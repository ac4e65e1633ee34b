#pragma once
// A range of an archive's stored bytes: read front to back in pieces of at
// most kStreamChunk, never past its end, with the CRC-32 of what was read.
// The layer under every reader of stored bytes: verification, the decoders of
// blocks, raw blocks and entries stored one by one.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "archive/crc32.h"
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
  StoredRange(platform::File& file, std::uint64_t offset, std::uint64_t length)
      : file_(&file), next_(offset), left_(length) {}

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
  // Whether the range was read to its end and its bytes have this CRC.
  bool Matches(std::uint32_t crc) const { return !failed_ && left_ == 0 && crc_.Value() == crc; }

 private:
  platform::File* file_;
  std::uint64_t next_;
  std::uint64_t left_;
  Buffer piece_;
  Crc32 crc_;
  bool failed_ = false;
};

}  // namespace qvp::archive
