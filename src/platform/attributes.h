#pragma once
// The read-only attribute of a file, which an update has to lift before it
// can write to an archive the product shipped read-only.
#include "base/types.h"

namespace qvp::platform {

bool IsReadOnly(const AnsiString& path);
// Clears the read-only attribute alone; the file's other attributes stay.
// False when the attribute could not be read or changed.
bool ClearReadOnly(const AnsiString& path);
// Sets it (tests make read-only archives with it).
bool SetReadOnly(const AnsiString& path);

}  // namespace qvp::platform
