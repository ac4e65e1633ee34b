/*
 * Runs zlib's inflate over input that arrives in pieces; the z_stream keeps its place between
 * calls of Feed. Output goes straight into the caller's window or, with a sink, gathers in an
 * internal buffer first. An error or a refusal by the sink is final: later calls of Feed return
 * false at once. A cut stream raises no error in Feed, so Finished must be asked after the last
 * piece.
 */
#include "archive/inflater.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace qvp::archive {

struct Inflater::Stream {
  z_stream z{};
  bool initialised = false;
  std::vector<std::uint8_t> overflow;  // counts output that lies beyond the window
  std::vector<std::uint8_t> buffer;    // streaming: the window handed to the sink
};

Inflater::Inflater(std::uint8_t* window, std::size_t windowSize)
    : stream_(std::make_unique<Stream>()), window_(window), windowSize_(window ? windowSize : 0) {
  if (::inflateInit(&stream_->z) == Z_OK)
    stream_->initialised = true;
  else
    error_ = "cannot start decompression";
}

// The delegated constructor starts zlib without a window, then the buffer takes that place. It
// holds at least one byte, so a bufferSize of 0 still leaves inflate room to write.
Inflater::Inflater(Sink sink, std::size_t bufferSize) : Inflater(nullptr, 0) {
  sink_ = std::move(sink);
  stream_->buffer.resize(std::max<std::size_t>(bufferSize, 1));
  window_ = stream_->buffer.data();
  windowSize_ = stream_->buffer.size();
}

Inflater::~Inflater() {
  if (stream_->initialised) ::inflateEnd(&stream_->z);
}

bool Inflater::Feed(const std::uint8_t* data, std::size_t size) {
  if (Failed() || sinkFailed_) return false;
  z_stream& z = stream_->z;
  while (size > 0 && !finished_) {
    const uInt inChunk = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = inChunk;
    while (z.avail_in > 0 && !finished_) {
      std::uint8_t* out;
      std::size_t room;
      if (sink_) {
        out = window_ + filled_;
        room = windowSize_ - filled_;
      } else if (totalOut_ < windowSize_) {
        out = window_ + totalOut_;
        room = windowSize_ - static_cast<std::size_t>(totalOut_);
      } else {
        // Overwritten on each pass: a 250-byte stream with a 100-byte window fills the window,
        // sends 150 bytes here and leaves totalOut_ at 250.
        if (stream_->overflow.empty()) stream_->overflow.resize(64 * 1024);
        out = stream_->overflow.data();
        room = stream_->overflow.size();
      }
      z.next_out = out;
      z.avail_out = static_cast<uInt>(std::min<std::size_t>(room, 1u << 30));
      const uInt before = z.avail_out;
      const int rc = ::inflate(&z, Z_NO_FLUSH);
      totalOut_ += before - z.avail_out;
      if (rc == Z_STREAM_END) {
        finished_ = true;
      } else if (rc == Z_BUF_ERROR && before == z.avail_out) {
        break;  // no progress possible with this input
      } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
        error_ = z.msg ? z.msg : "error " + std::to_string(rc);
        return false;
      }
      if (sink_) {
        // Handed on only when full or at the end, so the sink sees few, large pieces.
        filled_ += before - z.avail_out;
        if ((filled_ == windowSize_ || finished_) && filled_ > 0) {
          if (!sink_(window_, filled_)) {
            sinkFailed_ = true;
            return false;
          }
          filled_ = 0;
        }
      }
    }
    const std::size_t used = inChunk - z.avail_in;
    data += used;
    size -= used;
    // Without this, input of which zlib takes nothing would be offered again without end.
    if (used == 0) break;
  }
  return true;
}

std::string Inflater::ErrorText() const {
  if (Failed()) return error_;
  if (!finished_) return "unexpected end of compressed data";
  return {};
}

}  // namespace qvp::archive
