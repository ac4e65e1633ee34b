#pragma once
// The run log of /LOG=FILE: a plain UTF-8 text file, one timestamped line per
// thing the run did (file written or removed, registry value, shortcut,
// program started) or could not do, with the reason. Administrators who
// install unattended read it afterwards; without /LOG nothing is written.
#include "base/types.h"

namespace qvp::diagnostics {

// Starts the log. The file is never truncated: a run's lines go after what
// earlier runs left, behind a separator line. They are held back until
// AcceptRunLog, so that a path found to name one of the product's own files
// can be refused before anything reaches it; a run that ends before the
// check writes them only to a file it made itself. False,
// with the system's reason in *reason, when the file cannot be opened or made.
bool OpenRunLog(const AnsiString& path, AnsiString* reason);
const AnsiString& RunLogPath();
// The path names none of the product's files: what was held back is written.
void AcceptRunLog();
// The path names a file of the product: nothing is written, and the file,
// if this run made it, goes again.
void RefuseRunLog();
bool RunLogging();
// One line (texts in the system code page; line breaks inside become "; ").
// Safe from any thread; nothing when no log is open.
void RunLog(const AnsiString& text);
void CloseRunLog();

}  // namespace qvp::diagnostics
