#include "engine/per_user.h"

#include "base/text.h"
#include "engine/run_state.h"

namespace qvp::engine {

bool ForThisUserOnly() { return engine::Run().SetupInfoFile.Info.PerUser != 0; }

bool MayActAtRestart() { return !ForThisUserOnly(); }

platform::RegRoot RegistrationRoot() { return archive::RegistrationRoot(engine::Run().SetupInfoFile.Info); }

RegistryPlace ScriptRegistryPlace(const AnsiString& root, const AnsiString& key) {
  if (!ForThisUserOnly()) return {root, key};
  switch (platform::RegRootFromName(root)) {
    case platform::RegRoot::LocalMachine:
      return {"HKCU", key};
    case platform::RegRoot::ClassesRoot:
      return {"HKCU", "Software\\Classes\\" + key};
    default:
      return {root, key};
  }
}

std::vector<RegistryPlace> ScriptRegistryReadPlaces(const AnsiString& root, const AnsiString& key) {
  const RegistryPlace written = ScriptRegistryPlace(root, key);
  if (written.Root == root && written.Key == key) return {written};
  return {written, {root, key}};
}

}  // namespace qvp::engine
