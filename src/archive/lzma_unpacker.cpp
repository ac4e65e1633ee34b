#include <cstdlib>
#include <new>

#include "archive/lzma.h"

// The SDK's Types.h would pull in <windows.h> for Windows builds; nothing here
// needs it, and the SDK itself is built without it.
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

}  // namespace

struct LzmaUnpacker::State {
  CLzmaDec decoder;
  ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
};

LzmaUnpacker::LzmaUnpacker(std::uint8_t* out, std::size_t outSize)
    : state_(new State), out_(out), outSize_(out ? outSize : 0) {
  LzmaDec_Construct(&state_->decoder);
}

LzmaUnpacker::~LzmaUnpacker() {
  LzmaDec_FreeProbs(&state_->decoder, &gAllocator);
  delete state_;
}

bool LzmaUnpacker::Feed(const std::uint8_t* data, std::size_t size) {
  if (Failed()) return false;
  while (size > 0 && propertiesRead_ < kLzmaPropertiesSize) {
    properties_[propertiesRead_++] = *data++;
    --size;
  }
  if (!started_ && propertiesRead_ == kLzmaPropertiesSize) {
    CLzmaProps props;
    if (LzmaProps_Decode(&props, properties_, kLzmaPropertiesSize) != SZ_OK ||
        props.lc + props.lp > kMaxContextBits) {
      error_ = "unsupported stream properties";
      return false;
    }
    if (LzmaDec_AllocateProbs(&state_->decoder, properties_, kLzmaPropertiesSize, &gAllocator) != SZ_OK) {
      error_ = "out of memory";
      return false;
    }
    state_->decoder.dic = out_;
    state_->decoder.dicBufSize = outSize_;
    LzmaDec_Init(&state_->decoder);
    started_ = true;
  }
  // Bytes after the end are the range coder's flush, or junk the stored CRC has vouched for.
  while (started_ && size > 0 && !ended_) {
    SizeT used = size;
    const SRes result =
        LzmaDec_DecodeToDic(&state_->decoder, outSize_, data, &used, LZMA_FINISH_END, &state_->status);
    data += used;
    size -= used;
    if (result != SZ_OK) {
      error_ = "damaged compressed data";
      return false;
    }
    if (state_->status == LZMA_STATUS_FINISHED_WITH_MARK ||
        state_->status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK)
      ended_ = true;
    if (used == 0) break;
  }
  if (ended_ && state_->decoder.dicPos != outSize_) {
    error_ = "the stream ends before its block";
    return false;
  }
  return true;
}

bool LzmaUnpacker::Finished() const { return !Failed() && ended_ && Produced() == outSize_; }

std::size_t LzmaUnpacker::Produced() const { return started_ ? state_->decoder.dicPos : 0; }

std::string LzmaUnpacker::ErrorText() const {
  if (Failed()) return error_;
  if (!Finished()) return "unexpected end of compressed data";
  return {};
}

}  // namespace qvp::archive
