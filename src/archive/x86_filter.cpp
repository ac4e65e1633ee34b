#include "archive/x86_filter.h"

#include "base/endian.h"

namespace qvp::archive {
namespace {

// Operands whose top byte is 00 or FF: the 2^25 values from -2^24 to 2^24 - 1.
constexpr std::uint32_t kRangeBits = 25;
constexpr std::uint32_t kRangeMask = (1u << kRangeBits) - 1;

constexpr std::size_t kInstruction = 5;

bool InRange(std::uint32_t value) {
  const std::uint32_t top = value >> 24;
  return top == 0 || top == 0xFF;
}

// value + delta, wrapped into the range again (the low 25 bits, sign-extended).
std::uint32_t Wrap(std::uint32_t value, std::uint32_t delta) {
  const std::uint32_t low = (value + delta) & kRangeMask;
  return (low & (1u << (kRangeBits - 1))) ? low | ~kRangeMask : low;
}

// Both directions visit the same positions: every E8 or E9 byte takes the
// four after it as its operand, so the bytes that decide where the walk goes
// are never the ones it changes; and an operand is in the range before
// exactly when it is after.
void Filter(std::uint8_t* data, std::size_t size, bool encode) {
  for (std::size_t i = 0; i + 5 <= size;) {
    if ((data[i] & 0xFE) != 0xE8) {
      ++i;
      continue;
    }
    const std::uint32_t operand = LoadLE32(data + i + 1);
    const auto next = static_cast<std::uint32_t>(i + 5);  // where a relative target counts from
    if (InRange(operand)) StoreLE32(data + i + 1, Wrap(operand, encode ? next : 0u - next));
    i += 5;
  }
}

}  // namespace

void X86Unfilter::Put(const std::uint8_t* data, std::size_t size) {
  buffer_.insert(buffer_.end(), data, data + size);
  const std::uint64_t end = start_ + buffer_.size();
  // The same walk as Filter's, over positions whose five bytes are all here.
  while (scan_ + kInstruction <= end) {
    std::uint8_t* at = buffer_.data() + (scan_ - start_);
    if ((at[0] & 0xFE) != 0xE8) {
      ++scan_;
      continue;
    }
    const std::uint32_t operand = LoadLE32(at + 1);
    const auto next = static_cast<std::uint32_t>(scan_ + kInstruction);
    if (InRange(operand)) StoreLE32(at + 1, Wrap(operand, 0u - next));
    scan_ += kInstruction;
  }
  final_ = static_cast<std::size_t>(std::min(scan_, end) - start_);
}

void X86FilterEncode(std::uint8_t* data, std::size_t size) { Filter(data, size, true); }
void X86FilterDecode(std::uint8_t* data, std::size_t size) { Filter(data, size, false); }

bool LooksLikeX86Program(const std::uint8_t* head, std::size_t size) {
  if (size >= 2 && head[0] == 'M' && head[1] == 'Z') return true;
  if (size < 20 || head[0] != 0x7F || head[1] != 'E' || head[2] != 'L' || head[3] != 'F') return false;
  const std::uint16_t machine = LoadLE16(head + 18);
  return machine == 3 || machine == 62;  // i386, x86-64
}

}  // namespace qvp::archive
