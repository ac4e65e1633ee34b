/*
 * Decodes one block's stored LZMA bytes into content on demand. ReadTo fetches stored pieces
 * through NextInput, feeds them to the unpacker and passes the output to the sink, directly or
 * through the x86 filter. emitted_ counts what the sink was given, which may trail what the
 * unpacker has produced. Once emitted_ reaches size_, Finish checks the stream's end and the CRC.
 */
#include "archive/lzma_block.h"

#include <algorithm>

namespace qvp::archive {

LzmaBlock::LzmaBlock(const TPakBlock& block, StoredRange stored, bool undoFilter)
    : size_(block.OrigSize), crc_(block.CRC), unpacker_(block.OrigSize), stored_(std::move(stored)) {
  if (undoFilter && block.Method == BlockMethod::LzmaX86) unfilter_.emplace();
}

bool LzmaBlock::NextInput() {
  inputAt_ = 0;
  input_ = stored_.Next(inputSize_);
  if (input_) return true;
  // With inputAt_ also 0, a failed fetch leaves an empty piece, so input_ is not read while it is
  // null.
  inputSize_ = 0;
  return false;
}

// With everything out, the stream must end there, and the block's stored bytes must be whole and match.
bool LzmaBlock::Finish() {
  // With the filter, ReadTo comes here twice: before the filter's last bytes are released and
  // again once they are out.
  if (checked_) return true;
  const auto nothing = [](const std::uint8_t*, std::size_t) { return true; };
  while (!unpacker_.Finished()) {
    if (inputAt_ == inputSize_ && stored_.Left() > 0 && !NextInput()) return false;
    // Wanting 0 bytes lets the decoder only take in the stream's end. A round that uses nothing
    // without finishing is a failure, or the loop would not stop.
    const std::size_t used = unpacker_.Unpack(input_ + inputAt_, inputSize_ - inputAt_, 0, nothing);
    inputAt_ += used;
    if (unpacker_.Failed() || (used == 0 && !unpacker_.Finished())) return false;
  }
  // The CRC covers all stored bytes, so those after the stream's end are read too.
  while (stored_.Left() > 0)
    if (!NextInput()) return false;
  if (!stored_.Matches(crc_)) return false;
  checked_ = true;
  return true;
}

StreamOutcome LzmaBlock::ReadTo(std::uint64_t target, const ByteSink& sink) {
  if (broken_) return StreamOutcome::Damaged;
  target = std::min<std::uint64_t>(target, size_);
  bool sinkFailed = false;
  const auto hand = [&](const std::uint8_t* data, std::size_t n) {
    emitted_ += n;
    sinkFailed = !sink(data, n);
    return !sinkFailed;
  };
  while (emitted_ < target) {
    if (unfilter_) {
      // What the filter already holds goes out before more is decoded.
      unfilter_->Take(static_cast<std::size_t>(std::min<std::uint64_t>(target - emitted_, kStreamChunk)),
                      hand);
      if (sinkFailed) return Fail(StreamOutcome::SinkFailed);
      if (emitted_ == target) break;
    }
    const std::uint64_t decoded = unpacker_.Produced();
    if (decoded == size_) {
      // All out of the decoder but not yet handed on: only the filter's last bytes can wait so.
      if (!unfilter_ || !Finish()) return Fail(StreamOutcome::Damaged);
      unfilter_->Finish();
      continue;
    }
    if (inputAt_ == inputSize_ && stored_.Left() > 0 && !NextInput()) return Fail(StreamOutcome::Damaged);
    // Through the filter the decoder runs a little ahead, since a byte is final
    // only once the walk is past it.
    const std::size_t wanted = static_cast<std::size_t>(
        std::min<std::uint64_t>(kStreamChunk, unfilter_ ? size_ - decoded : target - emitted_));
    const std::size_t used = unpacker_.Unpack(input_ + inputAt_, inputSize_ - inputAt_, wanted,
                                              [&](const std::uint8_t* data, std::size_t n) {
                                                if (!unfilter_) return hand(data, n);
                                                unfilter_->Put(data, n);
                                                return true;
                                              });
    inputAt_ += used;
    if (sinkFailed) return Fail(StreamOutcome::SinkFailed);
    if (unpacker_.Failed()) return Fail(StreamOutcome::Damaged);
    // Neither input taken nor output made: the stream is cut short, and another round would change
    // nothing.
    if (used == 0 && unpacker_.Produced() == decoded) return Fail(StreamOutcome::Damaged);
  }
  // A block of size 0 skips the loop but is still checked here.
  if (emitted_ == size_ && !Finish()) return Fail(StreamOutcome::Damaged);
  return StreamOutcome::Done;
}

}  // namespace qvp::archive
