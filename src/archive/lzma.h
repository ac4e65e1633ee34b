#pragma once
// LZMA streams as the setup archive stores them: the five property bytes,
// then the stream without an end mark (the block's size is in its record).
// The one place that talks to the LZMA SDK.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/types.h"

namespace qvp::archive {

constexpr std::size_t kLzmaPropertiesSize = 5;

// The content packed with a dictionary of dictionarySize bytes, when the
// result is no longer than limit bytes; nothing otherwise. The same on every
// machine and every build: the encoder runs on one thread.
std::optional<Buffer> LzmaPack(const std::uint8_t* data, std::size_t size, std::uint32_t dictionarySize,
                               std::size_t limit);

// Unpacks one stream into the caller's buffer, which is also the decoder's
// dictionary: the decoder allocates nothing but its probability tables,
// whatever the stream's properties claim.
class LzmaUnpacker {
 public:
  LzmaUnpacker(std::uint8_t* out, std::size_t outSize);
  ~LzmaUnpacker();
  LzmaUnpacker(const LzmaUnpacker&) = delete;
  LzmaUnpacker& operator=(const LzmaUnpacker&) = delete;

  // Feeds stored bytes; false once the stream has shown itself damaged.
  bool Feed(const std::uint8_t* data, std::size_t size);
  // After the last Feed: the buffer is full and the stream ended there.
  bool Finished() const;
  bool Failed() const { return !error_.empty(); }
  std::size_t Produced() const;
  // Why it failed, or "unexpected end of compressed data" for a cut stream.
  std::string ErrorText() const;

 private:
  struct State;
  State* state_;
  std::uint8_t* out_;
  std::size_t outSize_;
  std::uint8_t properties_[kLzmaPropertiesSize] = {};
  std::size_t propertiesRead_ = 0;
  bool started_ = false;
  bool ended_ = false;
  std::string error_;
};

}  // namespace qvp::archive
