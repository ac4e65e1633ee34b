#pragma once
// The x86 call filter: relative targets of CALL (E8) and JMP (E9) rewritten
// as absolute ones before packing, so that calls to one function from many
// places become the same bytes and pack better. Only targets within 16 MiB
// either way are taken, and they are mapped onto that same range modulo
// 32 MiB, so the filter is undone exactly whatever the bytes are, code or not.
#include <cstddef>
#include <cstdint>

namespace qvp::archive {

void X86FilterEncode(std::uint8_t* data, std::size_t size);
void X86FilterDecode(std::uint8_t* data, std::size_t size);
// Whether content starting with these bytes is an x86 or x86-64 program (PE or ELF).
bool LooksLikeX86Program(const std::uint8_t* head, std::size_t size);

}  // namespace qvp::archive
