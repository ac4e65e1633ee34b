#pragma once
// Libraries the programs load while they run. The setup runs elevated from a
// download folder anyone may write: a library that is not one of the
// system's own known ones is looked for beside the program first, so these
// are loaded by their full path in the system folder, never by name.
#include "platform/win32/owners.h"

namespace qvp::platform::win32 {

// The library of that file name in the system folder; empty when it is not there.
Module LoadSystemModule(const wchar_t* fileName);

}  // namespace qvp::platform::win32
