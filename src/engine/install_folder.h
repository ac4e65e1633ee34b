#pragma once
// The one rule every installation folder follows, wherever it comes from:
// the script's default, /D=, a registry value named by installdirregkey, or
// the wizard's folder field and tree. The uninstaller removes only what lies
// on such a path, so a folder that breaks it would install a product that
// could never be uninstalled, and an elevated setup must not be steered into
// a folder the system owns.
#include <optional>

#include "base/types.h"

namespace qvp::engine {

class TSetupRun;

// The one spelling of an installation folder, however it was given: "/" read
// as "\", a doubled backslash as one (a network path keeps the pair it starts
// with), and no closing backslash, except that a drive root keeps its own
// ("C:" and "C:\" are both "C:\"). Without one, "$INSTDIR" alone names the
// folder as /D= gave it, and "$INSTDIR\file" one backslash further on.
AnsiString InstallFolderForm(AnsiString folder);

// Whether two spellings name one folder, as the system resolves them.
bool SameInstallFolder(const AnsiString& a, const AnsiString& b);

// Why the folder cannot be the installation folder, or nothing: it must be a
// full drive path without "." or ".." parts, streams or device names, and
// not the root of a drive or of a system folder (Windows, its system folder,
// Program Files, the folder of all users' profiles or program data); for a
// run for one user, not inside a folder all users share; when the run
// updates an installed copy of its product, that copy's folder.
std::optional<AnsiString> InstallFolderProblem(const TSetupRun& run, const AnsiString& folder);

}  // namespace qvp::engine
