#include "archive/lzma.h"
#include "base/errors.h"

#include <cstdlib>

#pragma push_macro("_WIN32")
#undef _WIN32
#include <LzmaEnc.h>
#pragma pop_macro("_WIN32")

namespace qvp::archive {
namespace {

void* Allocate(void*, size_t size) { return std::malloc(size); }
void Release(void*, void* address) { std::free(address); }
ISzAlloc gAllocator = {Allocate, Release};

}  // namespace

std::optional<Buffer> LzmaPack(const std::uint8_t* data, std::size_t size, std::uint32_t dictionarySize,
                               std::size_t limit) {
  CLzmaEncProps props;
  LzmaEncProps_Init(&props);
  // Level 7 (the binary-tree match finder) with 128 fast bytes: 0.5 % smaller
  // than 64 on programs and documentation for about a tenth more time. The
  // dictionary is the block's own size at most.
  props.level = 7;
  props.fb = 128;
  props.dictSize = dictionarySize;
  props.reduceSize = static_cast<UInt32>(size);
  props.lc = 3;
  props.lp = 0;
  props.pb = 2;
  props.writeEndMark = 0;
  props.numThreads = 1;
  if (limit <= kLzmaPropertiesSize) return std::nullopt;
  Buffer out(limit);
  SizeT propertiesSize = kLzmaPropertiesSize;
  SizeT packed = out.size() - kLzmaPropertiesSize;
  const SRes result = LzmaEncode(out.data() + kLzmaPropertiesSize, &packed, data, size, &props, out.data(),
                                 &propertiesSize, 0, nullptr, &gAllocator, &gAllocator);
  if (result == SZ_ERROR_OUTPUT_EOF) return std::nullopt;
  if (result != SZ_OK || propertiesSize != kLzmaPropertiesSize)
    throw FormatError("Cannot compress an archive block (LZMA error " + std::to_string(result) + ")");
  out.resize(kLzmaPropertiesSize + packed);
  return out;
}

}  // namespace qvp::archive
