#pragma once
// The x86 call filter: relative targets of CALL (E8) and JMP (E9) rewritten
// as absolute ones before packing, so that calls to one function from many
// places become the same bytes and pack better. Only targets within 16 MiB
// either way are taken, and they are mapped onto that same range modulo
// 32 MiB, so the filter is undone exactly whatever the bytes are, code or not.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "base/types.h"

namespace qvp::archive {

void X86FilterEncode(std::uint8_t* data, std::size_t size);
void X86FilterDecode(std::uint8_t* data, std::size_t size);

// The filter undone on content that arrives in pieces: a byte is final once
// the walk has passed it, which may take up to four bytes of the next piece.
class X86Unfilter {
 public:
  // Takes the next piece of the filtered content.
  void Put(const std::uint8_t* data, std::size_t size);
  // After the last piece: the bytes still waiting are final as they are.
  void Finish() { final_ = buffer_.size(); }
  // Hands on final bytes, no more than limit of them; returns how many.
  template <typename Sink>
  std::size_t Take(std::size_t limit, Sink&& sink) {
    const std::size_t n = std::min(limit, final_);
    if (n == 0) return 0;
    sink(buffer_.data(), n);
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(n));
    final_ -= n;
    start_ += n;
    return n;
  }

 private:
  Buffer buffer_;  // bytes not yet handed on, from content position start_
  std::uint64_t start_ = 0;
  std::uint64_t scan_ = 0;  // the next position the walk looks at
  std::size_t final_ = 0;   // how many bytes at the buffer's front are final
};
// Whether content starting with these bytes is an x86 or x86-64 program (PE or ELF).
bool LooksLikeX86Program(const std::uint8_t* head, std::size_t size);

}  // namespace qvp::archive
