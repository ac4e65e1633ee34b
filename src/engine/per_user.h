#pragma once
// What a setup for one user ("privileges user") does differently: it runs
// without elevation, so everything it writes lies where that user may write,
// the user's program folder (%LOCALAPPDATA%\Programs) and HKEY_CURRENT_USER.
#include <vector>

#include "base/types.h"
#include "platform/registry.h"

namespace qvp::engine {

class TSetupRun;

// The setup (or its uninstaller) installs for the user who runs it.
bool ForThisUserOnly(const TSetupRun& run);
// Where the product's registration (its Uninstall key, the install log's
// digest) lies: HKEY_LOCAL_MACHINE, or HKEY_CURRENT_USER for one user.
platform::RegRoot RegistrationRoot(const TSetupRun& run);
// Whether the system may be asked to replace or remove a file in use when it
// restarts: that takes an administrator, so never for one user.
bool MayActAtRestart(const TSetupRun& run);

// A registry place a script line names (root as written: HKLM, HKCU, HKCR...).
struct RegistryPlace {
  AnsiString Root;
  AnsiString Key;
};
// The place as this setup writes and removes it: for one user, HKLM is HKCU,
// and HKCR is HKCU\Software\Classes (what Windows merges into HKCR).
RegistryPlace ScriptRegistryPlace(const TSetupRun& run, const AnsiString& root, const AnsiString& key);
// Where it looks for a value there: where it writes first, then, for one
// user, the place as named (the machine's keys, which any user may read).
std::vector<RegistryPlace> ScriptRegistryReadPlaces(const TSetupRun& run, const AnsiString& root,
                                                    const AnsiString& key);

}  // namespace qvp::engine
