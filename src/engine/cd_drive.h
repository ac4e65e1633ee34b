#pragma once
#include <vector>

#include "base/types.h"

namespace qvp::engine {

// Root of the first CD-ROM drive in the system's drive order ("D:\"), or empty.
// Raises an error when the drive list does not fit its 129-character buffer.
AnsiString FindCDDrive();
// The roots of every CD-ROM drive, in the system's order (same error as above).
std::vector<AnsiString> CDRomRoots();
// A path holding "$CDDRIVE" (any letter case) with the first CD-ROM root on
// which that file exists; the path unchanged when no drive holds it.
AnsiString ScanCDDrives(const AnsiString& path);

}  // namespace qvp::engine
