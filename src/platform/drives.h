#pragma once
// The machine's drives.
#include <cstdint>
#include <vector>

#include "base/types.h"

namespace qvp::platform {

enum class DriveType { Unknown, NoRootDir, Removable, Fixed, Remote, CDRom, RamDisk };

// Drive roots ("C:\") in the system's order.
std::vector<AnsiString> LogicalDriveRoots();
DriveType DriveTypeOf(const AnsiString& root);

}  // namespace qvp::platform
