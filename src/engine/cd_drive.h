#pragma once
#include "base/types.h"

namespace qvp::engine {

// Root of the first CD-ROM drive in the system's drive order ("D:\"), or empty.
// Raises an error when the drive list does not fit its 129-character buffer.
AnsiString FindCDDrive();

}  // namespace qvp::engine
