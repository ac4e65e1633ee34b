#pragma once
// Conversions at the Win32 boundary: 8-bit text of the system code page to
// the wide strings that the W functions take, and back.
#include <string>

#include "base/types.h"

namespace qvp::platform::win32 {

std::wstring ToWide(const AnsiString& text);
AnsiString FromWide(const std::wstring& text);

}  // namespace qvp::platform::win32
