#pragma once
// Incremental zlib inflation into a caller's window, or handed on a buffer
// at a time. Output beyond the window is only counted, so that a stream that
// inflates to the wrong size can be measured without holding it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qvp::archive {

class Inflater {
 public:
  // Takes a piece of output; false stops the inflation.
  using Sink = std::function<bool(const std::uint8_t*, std::size_t)>;

  Inflater(std::uint8_t* window, std::size_t windowSize);
  // Streaming: the output goes to sink in pieces of at most bufferSize bytes
  // (whenever the buffer is full, and the rest when the stream ends).
  Inflater(Sink sink, std::size_t bufferSize);
  ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Feeds compressed bytes; false once zlib has reported an error or the sink refused.
  bool Feed(const std::uint8_t* data, std::size_t size);
  // After the last Feed: true when the stream ended cleanly.
  bool Finished() const { return finished_; }
  bool Failed() const { return !error_.empty(); }
  bool SinkFailed() const { return sinkFailed_; }
  // zlib's complaint, or "unexpected end of compressed data" for a cut stream.
  std::string ErrorText() const;
  std::uint64_t TotalOut() const { return totalOut_; }

 private:
  struct Stream;
  std::unique_ptr<Stream> stream_;
  std::uint8_t* window_ = nullptr;
  std::size_t windowSize_ = 0;
  std::uint64_t totalOut_ = 0;
  Sink sink_;
  std::size_t filled_ = 0;  // streaming: output waiting in the window
  bool finished_ = false;
  bool sinkFailed_ = false;
  std::string error_;
};

}  // namespace qvp::archive
