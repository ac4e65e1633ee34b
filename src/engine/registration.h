#pragma once
// The product's registration with the system's list of installed programs:
// its Uninstall key, written when the uninstaller is, marked while the
// install log is an in-between one, holding the log's digest and the
// installation's language, removed by the uninstallation. Every use opens the
// key through OpenRegistration, below the run's registration root (HKLM, or
// HKCU for a setup for one user).
#include <cstdint>
#include <optional>

#include "base/types.h"
#include "platform/registry.h"

namespace qvp::engine {

class TSetupRun;

// A short name that names one key of its own below the list of installed
// programs: not empty (that would be the list itself) and without a backslash.
bool IsValidShortName(const AnsiString& shortName);
// The key below the registration root that lists the product among installed
// programs; Error for a short name that is not valid.
AnsiString UninstallKeyPath(const AnsiString& shortName);
// The product's key; nothing when it is not there (or, to create, cannot be
// made). Error for a short name that is not valid.
std::optional<platform::RegistryKey> OpenRegistration(const TSetupRun& run, const AnsiString& shortName,
                                                      platform::KeyAccess access);

// A text value of the registration; one of another type reads as none.
AnsiString ReadRegisteredText(const platform::RegistryKey& key, const char* name);

// The registry value that holds the install log's digest.
constexpr const char* kInstallLogDigestValue = "InstallLogSHA256";
// The registry value that holds the language identifier of the language the
// installation ran in.
constexpr const char* kInstallLanguageValue = "Language";
// The start of the install log's file name ("FDRPG_" for FDRPG_install.log),
// so that a patch finds the log it adds to.
constexpr const char* kInstallLogPrefixValue = "InstallLogPrefix";
// Set while the product's log is an in-between one.
constexpr const char* kInstallIncompleteValue = "InstallIncomplete";

// Writes the key that lists the product: its name, the quoted uninstaller to
// run (and its unattended form), the log's digest (the SHA-256 of the install
// log, in hexadecimal, where only administrators may write, so that the
// uninstaller can tell a log changed afterwards), the language spoken and
// what the list shows beside the name (from the run). Error when the system refuses.
void WriteRegistration(TSetupRun& run, const AnsiString& shortName, const AnsiString& uninstaller,
                       const AnsiString& logDigest);

// Marks the registration while the log on disk is an in-between one, or takes
// the mark away; nothing when the product is not registered.
void MarkRegistrationIncomplete(TSetupRun& run, const AnsiString& shortName, bool incomplete);
bool RegistrationMarkedIncomplete(const TSetupRun& run, const AnsiString& shortName);

// The log may be used: its digest matches the one registered for the
// product, or none was registered (an installation older than the digest, or
// a setup without a short name to register under).
bool InstallLogMatches(const TSetupRun& run, const AnsiString& shortName, const Buffer& log);
// Registers the digest of a log the running setup rewrote, when the product
// has one registered already; a setup that saves its log by command keeps the
// registration in step with the file.
void UpdateRegisteredLogDigest(TSetupRun& run, const AnsiString& shortName, const Buffer& log);

// After a patch: the digest of the product's log as the patch left it, and
// the patch's version when it has one. Error when the system refuses.
void UpdatePatchedRegistration(TSetupRun& run, const AnsiString& shortName, const Buffer& log);

// The language identifier registered for the product, when it is one.
std::optional<std::uint16_t> RegisteredLanguage(const TSetupRun& run, const AnsiString& shortName);

// Removes the product's key with everything under it; false when there was none.
bool RemoveRegistration(const TSetupRun& run, const AnsiString& shortName);

}  // namespace qvp::engine
