#pragma once
// The folder a folder tree shows for a path typed as the installation
// folder: the path itself when it exists, otherwise its nearest existing
// parent.
#include "base/types.h"

namespace qvp::ui {

// With "\" at its end; empty when no part of the path exists (a drive that is not there).
AnsiString NearestExistingFolder(AnsiString path);

}  // namespace qvp::ui
