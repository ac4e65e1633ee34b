#pragma once
// The shell: documents opened with their default action.
#include "base/types.h"

namespace qvp::platform {

// Opens the file with the shell's default action, shown maximised. False when the shell refused.
bool ShellOpenMaximised(const AnsiString& path);

}  // namespace qvp::platform
