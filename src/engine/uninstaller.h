#pragma once
// The uninstaller an installation leaves behind, and the finaliser that
// removes it. Its registration is engine/registration.h's.
#include <cstdint>
#include <vector>

#include "archive/pak.h"
#include "base/types.h"
#include "texts/languages.h"
#include "uninstall/uninstall_list.h"

namespace qvp::engine {

class TSetupRun;

// Registers the uninstaller, then writes it into the installation folder: the
// base program with the setup's uninstall icon, the "UNINSTALL_" entries under
// their names without the prefix, and "SetupInfo" in uninstall mode (which the
// run's setup information takes on too), into the run's installation folder.
// logDigest (the SHA-256 of the install log, in hexadecimal) is registered
// with it, where only administrators may write, so that the uninstaller can
// tell a log that was changed afterwards.
// A signed setup carries its uninstaller made and signed when it was built
// (group 0, this name): that one is written as it is, so it keeps its
// signature, and it knows its folder by where it lies.
void WriteUninstaller(TSetupRun& run, archive::TPak& setup, const AnsiString& logDigest);
constexpr const char* kBuiltUninstallerEntry = "UNINSTALLER.EXE";

// Puts the first image of an .ico file into the executable as its main icon.
bool ReplaceUninstallerIcon(const AnsiString& iconFile, const AnsiString& exeFile);
bool ReplaceUninstallerIcon(const Buffer& icon, const AnsiString& exeFile);

// The folders of the uninstall list that hold the uninstaller's folder and are
// still there, inner first, without closing backslashes.
std::vector<AnsiString> FoldersLeftAbove(const uninstall::TUninstallList& list,
                                         const AnsiString& uninstaller);
// Writes "FINALISE.EXE" into a new folder of its own in the temporary folder
// and starts it with the quoted path of the archive's file (the uninstaller)
// and the folders left above it (of the run's list); does not wait.
void RunFinaliser(const TSetupRun& run, archive::TPak& pak);

// Text 19 with <%QVPNAME%>, <%FNUM%> and <%FTOTAL%> filled in.
WideString FormatUninstallProgress(const texts::TLanguages& languages, const WideString& name,
                                   std::uint32_t number, std::uint32_t total);
AnsiString GetTempFolder();

}  // namespace qvp::engine
