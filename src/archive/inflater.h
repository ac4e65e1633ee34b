#pragma once
// Incremental zlib inflation into a caller's window. Output beyond the window
// is only counted, so that a stream that inflates to the wrong size can be
// measured without holding it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qvp::archive {

class Inflater {
 public:
  Inflater(std::uint8_t* window, std::size_t windowSize);
  ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Feeds compressed bytes; false once zlib has reported an error.
  bool Feed(const std::uint8_t* data, std::size_t size);
  // After the last Feed: true when the stream ended cleanly.
  bool Finished() const { return finished_; }
  bool Failed() const { return !error_.empty(); }
  // zlib's complaint, or "unexpected end of compressed data" for a cut stream.
  std::string ErrorText() const;
  std::uint64_t TotalOut() const { return totalOut_; }

 private:
  struct Stream;
  std::unique_ptr<Stream> stream_;
  std::uint8_t* window_;
  std::size_t windowSize_;
  std::uint64_t totalOut_ = 0;
  bool finished_ = false;
  std::string error_;
};

}  // namespace qvp::archive
