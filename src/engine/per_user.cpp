/*
 * Derives from the setup's PerUser value where a run registers, whether it may leave work for a
 * restart, and which registry places its script lines reach.
 */
#include "engine/per_user.h"

#include "base/text.h"
#include "engine/run_state.h"

namespace qvp::engine {

bool ForThisUserOnly(const TSetupRun& run) { return run.SetupInfoFile.Info.PerUser != 0; }

bool MayActAtRestart(const TSetupRun& run) { return !ForThisUserOnly(run); }

platform::RegRoot RegistrationRoot(const TSetupRun& run) {
  return archive::RegistrationRoot(run.SetupInfoFile.Info);
}

RegistryPlace ScriptRegistryPlace(const TSetupRun& run, const AnsiString& root, const AnsiString& key) {
  if (!ForThisUserOnly(run)) return {root, key};
  switch (platform::RegRootFromName(root)) {
    case platform::RegRoot::LocalMachine:
      return {"HKCU", key};
    case platform::RegRoot::ClassesRoot:
      // For one user, HKCR with key ".sav" becomes HKCU with "Software\Classes\.sav".
      return {"HKCU", "Software\\Classes\\" + key};
    default:
      return {root, key};
  }
}

std::vector<RegistryPlace> ScriptRegistryReadPlaces(const TSetupRun& run, const AnsiString& root,
                                                    const AnsiString& key) {
  const RegistryPlace written = ScriptRegistryPlace(run, root, key);
  // An unchanged place is returned once, so that it is not searched twice.
  if (written.Root == root && written.Key == key) return {written};
  return {written, {root, key}};
}

}  // namespace qvp::engine
