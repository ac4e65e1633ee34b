#pragma once
// LZMA streams as the setup archive stores them: the five property bytes,
// then the stream without an end mark (the block's size is in its record).
// The one place that talks to the LZMA SDK.
#include <cstddef>
#include <cstdint>
#include <functional>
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

// Unpacks one stream of a known size, as far as asked at a time. The content
// passes through a window of the stream's dictionary size (no more than the
// content itself), which is all it allocates besides its probability tables.
class LzmaUnpacker {
 public:
  using Sink = std::function<bool(const std::uint8_t*, std::size_t)>;

  explicit LzmaUnpacker(std::size_t outSize);
  ~LzmaUnpacker();
  LzmaUnpacker(const LzmaUnpacker&) = delete;
  LzmaUnpacker& operator=(const LzmaUnpacker&) = delete;

  // Unpacks from the input until wanted more bytes are out (or, with wanted
  // 0 at the end, until the stream has ended) or the input is used up,
  // handing the new bytes to sink; returns how much input it used. Nothing
  // more once the stream has shown itself damaged or the sink refused.
  std::size_t Unpack(const std::uint8_t* in, std::size_t inSize, std::size_t wanted, const Sink& sink);
  // All outSize bytes are out and the stream ended there.
  bool Finished() const;
  bool Failed() const { return error_ != nullptr; }
  bool SinkFailed() const { return sinkFailed_; }
  std::size_t Produced() const { return produced_; }
  // The window the pieces handed on lie in, written round; 0 until the
  // stream's properties are read.
  std::size_t Window() const;
  // Why it failed, or "unexpected end of compressed data" for a cut stream.
  std::string ErrorText() const;

 private:
  bool Start();

  struct State;
  State* state_;
  std::size_t outSize_;
  std::size_t produced_ = 0;
  std::uint8_t properties_[kLzmaPropertiesSize] = {};
  std::size_t propertiesRead_ = 0;
  bool started_ = false;
  bool ended_ = false;
  bool sinkFailed_ = false;
  const char* error_ = nullptr;
};

}  // namespace qvp::archive
