#include <algorithm>
#include <cstdlib>

#include "archive/lzma.h"
#include "base/endian.h"

// The SDK's Types.h would pull in <windows.h> for Windows builds; nothing here
// needs it, and the SDK itself needs nothing of it either.
#pragma push_macro("_WIN32")
#undef _WIN32
#include <LzmaDec.h>
#pragma pop_macro("_WIN32")

namespace qvp::archive {
namespace {

void* Allocate(void*, size_t size) { return std::malloc(size); }
void Release(void*, void* address) { std::free(address); }
ISzAlloc gAllocator = {Allocate, Release};

// Literal context and position bits beyond these need probability tables of
// up to 6 MB; this system's builders write lc=3, lp=0, and a stream that
// claims more is refused before anything is allocated for it.
constexpr unsigned kMaxContextBits = 4;
// No dictionary beyond the largest block: a window is never larger.
constexpr std::uint32_t kMaxDictionary = 64u * 1024 * 1024;
constexpr std::uint32_t kMinDictionary = 4096;

}  // namespace

struct LzmaUnpacker::State {
  CLzmaDec decoder;
  ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
  Buffer window;
};

LzmaUnpacker::LzmaUnpacker(std::size_t outSize) : state_(new State), outSize_(outSize) {
  LzmaDec_Construct(&state_->decoder);
}

LzmaUnpacker::~LzmaUnpacker() {
  LzmaDec_FreeProbs(&state_->decoder, &gAllocator);
  delete state_;
}

bool LzmaUnpacker::Start() {
  CLzmaProps props;
  const std::uint32_t dictionary = LoadLE32(properties_ + 1);
  if (LzmaProps_Decode(&props, properties_, kLzmaPropertiesSize) != SZ_OK ||
      props.lc + props.lp > kMaxContextBits || dictionary > kMaxDictionary) {
    error_ = "unsupported stream properties";
    return false;
  }
  if (LzmaDec_AllocateProbs(&state_->decoder, properties_, kLzmaPropertiesSize, &gAllocator) != SZ_OK) {
    error_ = "out of memory";
    return false;
  }
  // The window the matches reach back into; content shorter than the dictionary needs no more than itself.
  state_->window.resize(
      std::max<std::size_t>(1, std::min<std::size_t>(std::max(dictionary, kMinDictionary), outSize_)));
  state_->decoder.dic = state_->window.data();
  state_->decoder.dicBufSize = state_->window.size();
  LzmaDec_Init(&state_->decoder);
  started_ = true;
  return true;
}

std::size_t LzmaUnpacker::Unpack(const std::uint8_t* in, std::size_t inSize, std::size_t wanted,
                                 const Sink& sink) {
  if (Failed() || sinkFailed_) return 0;
  static const std::uint8_t kNoInput = 0;  // the decoder copies from its input even when there is none
  if (in == nullptr) {
    in = &kNoInput;
    inSize = 0;
  }
  std::size_t used = 0;
  while (used < inSize && propertiesRead_ < kLzmaPropertiesSize) properties_[propertiesRead_++] = in[used++];
  if (!started_ && (propertiesRead_ < kLzmaPropertiesSize || !Start())) return used;
  CLzmaDec& decoder = state_->decoder;
  wanted = std::min(wanted, outSize_ - produced_);
  // Bytes after the end are the range coder's flush, or junk the stored CRC has vouched for.
  // With no input left the decoder may still have the rest of a match to give.
  while (!ended_) {
    if (decoder.dicPos == decoder.dicBufSize) decoder.dicPos = 0;  // everything in the window was handed on
    const std::size_t before = decoder.dicPos;
    const std::size_t limit = std::min<std::size_t>(decoder.dicBufSize, before + wanted);
    const bool toTheEnd = produced_ + (limit - before) == outSize_;
    SizeT taken = inSize - used;
    const SRes result = LzmaDec_DecodeToDic(&decoder, limit, in + used, &taken,
                                            toTheEnd ? LZMA_FINISH_END : LZMA_FINISH_ANY, &state_->status);
    used += taken;
    const std::size_t out = decoder.dicPos - before;
    if (result != SZ_OK) {
      error_ = "damaged compressed data";
      return used;
    }
    produced_ += out;
    wanted -= out;
    if (out > 0 && !sink(state_->window.data() + before, out)) {
      sinkFailed_ = true;
      return used;
    }
    const bool atEnd = state_->status == LZMA_STATUS_FINISHED_WITH_MARK ||
                       state_->status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK;
    if (atEnd && produced_ == outSize_) ended_ = true;
    if (state_->status == LZMA_STATUS_FINISHED_WITH_MARK && produced_ != outSize_) {
      error_ = "the stream ends before its block";
      return used;
    }
    if (wanted == 0 && produced_ != outSize_) break;  // as far as asked
    if (taken == 0 && out == 0) break;                // more input needed
  }
  return used;
}

std::size_t LzmaUnpacker::Window() const { return started_ ? state_->window.size() : 0; }

bool LzmaUnpacker::Finished() const { return !Failed() && ended_ && produced_ == outSize_; }

std::string LzmaUnpacker::ErrorText() const {
  if (Failed()) return error_;
  if (!Finished()) return "unexpected end of compressed data";
  return {};
}

}  // namespace qvp::archive
