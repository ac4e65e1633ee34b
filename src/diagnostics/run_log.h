#pragma once
// The run log of /LOG=FILE: a plain UTF-8 text file, one timestamped line per
// thing the run did (file written or removed, registry value, shortcut,
// program started) or could not do, with the reason. Administrators who
// install unattended read it afterwards; without /LOG nothing is written.
#include "base/types.h"

namespace qvp::diagnostics {

// Starts the log, replacing the file. False, with the system's reason in
// *reason, when it cannot be created.
bool OpenRunLog(const AnsiString& path, AnsiString* reason);
bool RunLogging();
// One line (texts in the system code page; line breaks inside become "; ").
// Safe from any thread; nothing when no log is open.
void RunLog(const AnsiString& text);
void CloseRunLog();

}  // namespace qvp::diagnostics
