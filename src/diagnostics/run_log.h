#pragma once
// The run log of /LOG=FILE: a plain UTF-8 text file, one timestamped line per
// thing the run did (file written or removed, registry value, shortcut,
// program started) or could not do, with the reason. Administrators who
// install unattended read it afterwards; without /LOG nothing is written.
#include <optional>

#include "base/types.h"
#include "platform/file.h"

namespace qvp::diagnostics {

// Starts the log. The file is never truncated: a run's lines go after what
// earlier runs left, behind a separator line. They are held back until
// AcceptRunLog, so that a path found to name one of the product's own files
// can be refused before anything reaches it; a run that ends before the
// check writes them only to a file it made itself. False, with the reason in
// *reason, when the file cannot be opened or made, or is itself a link or a
// file of more than one name (a hard link): what it really is cannot be told
// from its name, and the setup writes as administrator.
bool OpenRunLog(const AnsiString& path, AnsiString* reason);
const AnsiString& RunLogPath();
// The open log's identity and its path as the system resolved it.
std::optional<platform::FileIdentity> RunLogIdentity();
std::optional<AnsiString> RunLogFinalPath();
// The path names none of the product's files: what was held back is written.
void AcceptRunLog();
// The path names a file of the product: nothing is written, and the file,
// if this run made it, goes again.
void RefuseRunLog();
bool RunLogging();
// One line (texts in the system code page; line breaks inside become "; ").
// Safe from any thread; nothing when no log is open.
void RunLog(const AnsiString& text);
// A line of wide text (a language's own name, say), kept whole in the UTF-8 file.
void RunLog(const WideString& text);
void CloseRunLog();

}  // namespace qvp::diagnostics
