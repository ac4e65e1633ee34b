#pragma once
// Windows code page 1252 and UTF-8, in portable code: the host platform's
// system code page, and the text conversions the host file system needs.
#include <optional>

#include "base/types.h"

namespace qvp {

// Every byte has a UTF-16 value (bytes Windows leaves undefined map to the same code point).
WideString DecodeCp1252(const AnsiString& text);
// Nothing when a character has no byte in the code page.
std::optional<AnsiString> EncodeCp1252(const WideString& text);
// Lower-cases letters of code page 1252 as the system's ANSI lower-casing does.
AnsiString LowerCaseCp1252(const AnsiString& text);

AnsiString Utf16ToUtf8(const WideString& text);
// Invalid sequences become U+FFFD.
WideString Utf8ToUtf16(const AnsiString& text);

}  // namespace qvp
