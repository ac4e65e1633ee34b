#pragma once
// The uninstaller an installation leaves behind, its registration with the
// system's list of installed programs, and the finaliser that removes it.
#include <cstdint>
#include <optional>
#include <vector>

#include "archive/pak.h"
#include "base/types.h"

namespace qvp::engine {

// A short name that names one key of its own below the list of installed
// programs: not empty (that would be the list itself) and without a backslash.
bool IsValidShortName(const AnsiString& shortName);
// The key below the registration root (HKLM, or HKCU for one user) that lists the product among installed
// programs; Error for a short name that is not valid.
AnsiString UninstallKeyPath(const AnsiString& shortName);

// Registers the uninstaller, then writes it into the installation folder: the
// base program with the setup's uninstall icon, the "UNINSTALL_" entries under
// their names without the prefix, and "SetupInfo" in uninstall mode (which the
// in-memory setup information takes on too).
// logDigest (the SHA-256 of the install log, in hexadecimal) is registered
// with it, where only administrators may write, so that the uninstaller can
// tell a log that was changed afterwards.
// A signed setup carries its uninstaller made and signed when it was built
// (group 0, this name): that one is written as it is, so it keeps its
// signature, and it knows its folder by where it lies.
void WriteUninstaller(archive::TPak& setup, const AnsiString& logDigest);
constexpr const char* kBuiltUninstallerEntry = "UNINSTALLER.EXE";

// The registry value that holds the install log's digest.
constexpr const char* kInstallLogDigestValue = "InstallLogSHA256";
// The log may be used: its digest matches the one registered for the
// product, or none was registered (an installation older than the digest, or
// a setup without a short name to register under).
bool InstallLogMatches(const AnsiString& shortName, const Buffer& log);
// The registry value that holds the language identifier of the language the
// installation ran in, and that identifier as registered for the product.
constexpr const char* kInstallLanguageValue = "Language";
std::optional<std::uint16_t> RegisteredLanguage(const AnsiString& shortName);
// Registers the digest of a log the running setup rewrote, when the product
// has one registered already; a setup that saves its log by command keeps the
// registration in step with the file.
void UpdateRegisteredLogDigest(const AnsiString& shortName, const Buffer& log);

// Puts the first image of an .ico file into the executable as its main icon.
bool ReplaceUninstallerIcon(const AnsiString& iconFile, const AnsiString& exeFile);
bool ReplaceUninstallerIcon(const Buffer& icon, const AnsiString& exeFile);

// The folders of the uninstall list that hold the uninstaller's folder and are
// still there, inner first, without closing backslashes.
std::vector<AnsiString> FoldersLeftAbove(const AnsiString& uninstaller);
// Writes "FINALISE.EXE" into a new folder of its own in the temporary folder
// and starts it with the quoted path of the archive's file (the uninstaller)
// and the folders left above it; does not wait.
void RunFinaliser(archive::TPak& pak);

// Text 19 with <%QVPNAME%>, <%FNUM%> and <%FTOTAL%> filled in.
WideString FormatUninstallProgress(const WideString& name, std::uint32_t number, std::uint32_t total);
AnsiString GetTempFolder();

}  // namespace qvp::engine
