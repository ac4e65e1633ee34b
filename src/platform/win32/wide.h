#pragma once
// Conversions at the Win32 boundary: 8-bit text of the system code page to
// the wide strings that the W functions take, and back.
#include <string>

#include "base/types.h"

namespace qvp::platform::win32 {

std::wstring ToWide(const AnsiString& text);
// A path for the file functions. A full path too long for them in the plain
// form (CreateDirectory stops at 248 characters, the rest at 260) is made
// absolute and normalised, then given the \\?\ form, which reaches any
// length; everything else stays as it is.
std::wstring ToWidePath(const AnsiString& path);
AnsiString FromWide(const std::wstring& text);

}  // namespace qvp::platform::win32
