#pragma once
// An LZMA block's content front to back, undoing the x86 call filter where
// the block went through it. At the block's end the stream must end and the
// stored bytes must be whole and match the block's CRC (and, piece by piece
// as they are read, its hashes). The walk in table
// order keeps one between entries; a decoder running ahead reads one whole.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "archive/lzma.h"
#include "archive/pak.h"
#include "archive/stored_range.h"
#include "archive/x86_filter.h"

namespace qvp::archive {

class LzmaBlock {
 public:
  // stored: the block's whole stored bytes. Without undoFilter the content
  // of a filtered block is handed on as the decoder gives it, where it lies
  // in the decoder's window (the caller undoes the filter).
  LzmaBlock(const TPakBlock& block, StoredRange stored, bool undoFilter = true);

  // Hands the content on from Emitted() up to target (no further than the
  // block's size) in pieces of at most kStreamChunk. Reaching the block's
  // end it also checks the stream's end and the stored CRC. Once it has
  // returned anything but Done it stays Broken.
  StreamOutcome ReadTo(std::uint64_t target, const ByteSink& sink);
  // Content handed on so far.
  std::uint64_t Emitted() const { return emitted_; }
  bool Broken() const { return broken_; }
  // The whole block was checked against its stored CRC.
  bool Checked() const { return checked_; }
  // Without undoFilter, the pieces handed on lie in a window of this many
  // bytes, which the decoder writes round; 0 until the stream has started.
  std::size_t Window() const { return unpacker_.Window(); }

 private:
  bool NextInput();
  bool Finish();
  StreamOutcome Fail(StreamOutcome outcome) {
    broken_ = true;
    return outcome;
  }

  std::uint32_t size_;
  std::uint32_t crc_;
  LzmaUnpacker unpacker_;
  std::optional<X86Unfilter> unfilter_;
  StoredRange stored_;
  const std::uint8_t* input_ = nullptr;  // the piece of stored bytes being unpacked
  std::size_t inputSize_ = 0;
  std::size_t inputAt_ = 0;
  std::uint64_t emitted_ = 0;
  bool checked_ = false;
  bool broken_ = false;
};

}  // namespace qvp::archive
