#pragma once
// Text helpers shared by every layer.
#include <cstdint>
#include <optional>

#include "base/types.h"

namespace qvp {

// Replaces every occurrence of search (letters A to Z compared without case)
// by replacement. The search resumes after each inserted text, so a
// replacement that holds the searched text is inserted once and the call
// always ends. An empty search text changes nothing.
WideString ReplaceAll(const WideString& text, const WideString& search, const WideString& replacement);
// The same on 8-bit text (paths and registry records).
AnsiString ReplaceAll(const AnsiString& text, const AnsiString& search, const AnsiString& replacement);

// A whole text as a 32-bit integer: optional sign, then decimal digits, or
// hexadecimal after "$" or "0x". Nothing for anything else or an overflow.
std::optional<std::int32_t> ParseInteger(const WideString& text);
// Hexadecimal digits only (no prefix, no sign), at most 32 bits.
std::optional<std::uint32_t> ParseHex(const WideString& text);

// Letters A to Z folded, every other byte kept (what the stored formats compare by).
AnsiString AsciiUpperCase(AnsiString text);
AnsiString AsciiLowerCase(AnsiString text);
// The part of a path after its last backslash or slash.
AnsiString FileNamePart(const AnsiString& path);
// The path with one backslash at its end (an empty path stays empty).
AnsiString IncludeTrailingSlash(const AnsiString& path);
// The path without the backslashes and slashes at its end.
AnsiString ExcludeTrailingSlash(AnsiString path);
// A non-empty path part that Windows reads as "." or "..": it drops trailing
// dots and blanks, so ". ." and ".. " count too.
bool IsDotPart(const AnsiString& part);
// "name=value" cut at its first "="; a line without one is all value.
void SplitNameValue(const AnsiString& line, AnsiString& name, AnsiString& value);

// ASCII-only narrowing for messages; other characters become '?'.
AnsiString NarrowForMessage(const WideString& text);

}  // namespace qvp
