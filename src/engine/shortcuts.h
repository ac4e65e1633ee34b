#pragma once
// Shortcuts (shell links) the setup creates.
#include "base/types.h"

namespace qvp::engine {

class TSetupRun;

// Writes a shell link whose working folder is the target's folder, normal
// window, icon index 0; the icon location is set only when iconFile differs
// from target. The link's folders are made and recorded in the run's list.
bool CreateShortcut(TSetupRun& run, const AnsiString& linkFile, const AnsiString& target,
                    const AnsiString& arguments, const AnsiString& iconFile);
bool CreateShortcut(TSetupRun& run, const AnsiString& linkFile, const AnsiString& target,
                    const AnsiString& arguments);
}  // namespace qvp::engine
