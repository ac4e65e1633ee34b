#pragma once
// Resources of an executable file on disk.
#include <cstdint>

#include "base/types.h"

namespace qvp::platform {

// Replaces icon resource 1 and the group icon "MAINICON" of the executable
// with one image and its one-entry group directory, in the language the file
// already uses for its icon. False when the file's resources cannot be updated
// (always on the host, whose programs carry no resources).
bool ReplaceMainIcon(const AnsiString& exeFile, const Buffer& image, const Buffer& groupDirectory);

}  // namespace qvp::platform
