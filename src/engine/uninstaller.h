#pragma once
// The uninstaller an installation leaves behind, its registration with the
// system's list of installed programs, and the finaliser that removes it.
#include <cstdint>

#include "archive/pak.h"
#include "base/types.h"

namespace qvp::engine {

// The key below HKEY_LOCAL_MACHINE that lists the product among installed programs.
AnsiString UninstallKeyPath(const AnsiString& shortName);

// Registers the uninstaller, then writes it into the installation folder: the
// base program with the setup's uninstall icon, the "UNINSTALL_" entries under
// their names without the prefix, and "SetupInfo" in uninstall mode (which the
// in-memory setup information takes on too).
void WriteUninstaller(archive::TPak& setup);

// Puts the first image of an .ico file into the executable as its main icon.
bool ReplaceUninstallerIcon(const AnsiString& iconFile, const AnsiString& exeFile);
bool ReplaceUninstallerIcon(const Buffer& icon, const AnsiString& exeFile);

// Writes "FINALISE.EXE" into a new folder of its own in the temporary folder
// and starts it with the running program's quoted path; does not wait.
void RunFinaliser(archive::TPak& pak);

// Text 19 with <%QVPNAME%>, <%FNUM%> and <%FTOTAL%> filled in.
WideString FormatUninstallProgress(const WideString& name, std::uint32_t number, std::uint32_t total);
AnsiString GetTempFolder();

}  // namespace qvp::engine
