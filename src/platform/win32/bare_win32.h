#pragma once
// The Windows side of platform/bare.h: a program's own start without the C
// runtime, and the long-path form that the full layer's paths use as well.
#include <cstddef>

namespace qvp::platform::win32 {

// Paths this long or longer get the \\?\ form: CreateDirectory stops at 248
// characters, the other file functions at 260.
constexpr std::size_t kShortEnough = 260 - 12;

// The \\?\ form of a path (made absolute and normalised first, which that
// form skips), written to out, which must not overlap path; false when the
// path already has it, names a device, or does not fit.
bool LongPathForm(const wchar_t* path, std::size_t length, wchar_t* out, std::size_t capacity);

}  // namespace qvp::platform::win32

namespace qvp::platform::bare {

// A copy of the program's command line that the caller may split in place;
// nullptr when it is too long to copy whole.
char* CommandLine();
[[noreturn]] void EndProcess(int code);

}  // namespace qvp::platform::bare
