#pragma once
// The text scrambler of the install log and of the game-archive commands'
// arguments: each byte is raised by a digit of a decimal key, the key
// starting over for every text and wrapping around when the text is longer.
#include <string_view>

#include "base/types.h"

namespace qvp::uninstall {

AnsiString ScrambleText(std::string_view key, const AnsiString& text);
AnsiString UnscrambleText(std::string_view key, const AnsiString& text);

// The two keys of this system (244 digits each, build settings).
std::string_view InstallLogKey();
std::string_view ArchiveCommandKey();

}  // namespace qvp::uninstall
