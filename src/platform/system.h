#pragma once
// Clock, temporary folder and the system code page.
#include <cstdint>

#include "base/types.h"

namespace qvp::platform {

// The running program's own file.
AnsiString ExecutablePath();
// The user's temporary folder, with a trailing backslash.
AnsiString TempFolder();
// Milliseconds since some fixed moment; wraps like the system tick counter.
std::uint32_t TickCount();

// 8-bit text of the system code page to UTF-16 and back. Characters the code
// page cannot hold become the system's default character.
WideString AnsiToWide(const AnsiString& text);
AnsiString WideToAnsi(const WideString& text);
// The system's ANSI lower-casing (used for case-insensitive names).
AnsiString AnsiLowerCase(const AnsiString& text);
bool AnsiSameText(const AnsiString& a, const AnsiString& b);

}  // namespace qvp::platform
