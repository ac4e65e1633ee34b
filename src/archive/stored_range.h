#pragma once
// A range of an archive's stored bytes: read front to back in pieces of at
// most kStreamChunk, never past its end, with the CRC-32 of what was read.
// The layer under every reader of stored bytes: verification, the decoders of
// blocks, raw blocks and entries stored one by one. A range of a block that
// has hashes is read in the block's hash pieces, each checked against its
// SHA-256 before any byte of it is handed on: what a reader takes is what
// was hashed, whenever it reads and wherever in the block it stops.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "archive/crc32.h"
#include "base/sha256.h"
#include "base/types.h"
#include "platform/file.h"

namespace qvp::archive {

// No entry is held whole while it is checked or written out: it goes through buffers of this size.
constexpr std::size_t kStreamChunk = 256u * 1024;
// A block's stored bytes are hashed in pieces of this size from its start (the last one shorter).
constexpr std::size_t kHashPiece = kStreamChunk;
constexpr std::uint64_t HashPieces(std::uint64_t storedSize) {
  return (storedSize + kHashPiece - 1) / kHashPiece;
}

// Takes a piece of content; false stops the reading.
using ByteSink = std::function<bool(const std::uint8_t*, std::size_t)>;

// Where a block lies and the SHA-256 of each of its pieces (which outlive the range).
struct HashedBlock {
  std::uint64_t Offset = 0;
  std::uint64_t Size = 0;
  const std::vector<Sha256Digest>* Pieces = nullptr;
};

class StoredRange {
 public:
  // The caller has checked that the range lies inside the file.
  StoredRange(platform::File& file, std::uint64_t offset, std::uint64_t length)
      : file_(&file), next_(offset), left_(length) {}
  // length bytes from offset within the block, whose pieces (HashPieces of
  // its size) are checked as they are read; the block lies inside the file.
  StoredRange(platform::File& file, const HashedBlock& block, std::uint64_t offset, std::uint64_t length)
      : file_(&file), next_(offset), left_(length), block_(block) {}

  std::uint64_t Left() const { return left_; }
  // The next piece, at most max bytes, valid until the next read; nullptr
  // when the range is read, the file ends first or a hash piece is not the
  // one hashed. Each piece is read at its own position: ranges of one file
  // may be read on several threads at once.
  const std::uint8_t* Next(std::size_t& n, std::size_t max = kStreamChunk);
  // Everything left, piece by piece, handed to take (a callable as ByteSink
  // is); false when the file ends first, a hash differs or take returns false.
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
  // Everything left, only for its CRC (and hashes): whether the range's bytes have this one.
  bool ReadAndMatch(std::uint32_t crc);
  // Whether the range was read to its end, each hash piece held and its bytes have this CRC.
  bool Matches(std::uint32_t crc) const { return !failed_ && left_ == 0 && crc_.Value() == crc; }

 private:
  bool Fail() {
    failed_ = true;  // it never matches
    left_ = 0;
    return false;
  }
  // The hash piece that holds next_ (block-relative), read and checked.
  bool LoadPiece();

  platform::File* file_;
  std::uint64_t next_;  // in the file; with a block, from the block's start
  std::uint64_t left_;
  HashedBlock block_;
  Buffer piece_;
  std::uint64_t pieceIndex_ = UINT64_MAX;  // the hash piece piece_ holds
  Crc32 crc_;
  bool failed_ = false;
};

}  // namespace qvp::archive
