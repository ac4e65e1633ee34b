#pragma once
// Text in a given Windows code page (1252, 1250, 932, ...), for the builder,
// which writes archives for a code page that need not be the machine's own.
#include <cstdint>
#include <optional>

#include "base/types.h"

namespace qvp::platform {

// Nothing when a character has no form in the code page (never a silent substitute).
std::optional<AnsiString> EncodeCodePage(std::uint32_t codePage, const WideString& text);
// Nothing when the bytes are not valid text of the code page.
std::optional<WideString> DecodeCodePage(std::uint32_t codePage, const AnsiString& text);
bool CodePageAvailable(std::uint32_t codePage);

}  // namespace qvp::platform
