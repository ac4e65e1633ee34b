#include "gamearchive/restore_seal.h"

#include "base/sha256.h"
#include "platform/registry.h"
#include "platform/system.h"

namespace qvp::gamearchive {
namespace {

constexpr const char* kSealKey = "SOFTWARE\\QVP Setup\\Game archive updates";

// One value per archive, named after its path in any letter case and however
// its folders were joined: "C:\\Game\\\\data.pak" and "c:/game/data.pak" are one file.
AnsiString ValueName(const AnsiString& archivePath) {
  const AnsiString path = platform::ComparablePath(archivePath);
  return Sha256Hex(reinterpret_cast<const std::uint8_t*>(path.data()), path.size());
}

}  // namespace

bool SealSideFile(const AnsiString& archivePath, const Buffer& side) {
  platform::Registry registry;
  registry.SetRoot(platform::RegRoot::LocalMachine);
  return registry.OpenKey(kSealKey, true) &&
         registry.WriteString(ValueName(archivePath), Sha256Hex(side.data(), side.size()));
}

bool SideFileSealed(const AnsiString& archivePath, const Buffer& side) {
  platform::Registry registry;
  registry.SetRoot(platform::RegRoot::LocalMachine);
  if (!registry.OpenKeyReadOnly(kSealKey)) return false;
  const AnsiString name = ValueName(archivePath);
  try {
    return registry.ValueExists(name) && registry.ReadString(name) == Sha256Hex(side.data(), side.size());
  } catch (const platform::RegistryError&) {
    return false;  // a value of another type is not ours
  }
}

bool HasSeal(const AnsiString& archivePath) {
  platform::Registry registry;
  registry.SetRoot(platform::RegRoot::LocalMachine);
  return registry.OpenKeyReadOnly(kSealKey) && registry.ValueExists(ValueName(archivePath));
}

bool BreakSeal(const AnsiString& archivePath) {
  platform::Registry registry;
  registry.SetRoot(platform::RegRoot::LocalMachine);
  if (!registry.OpenKey(kSealKey, false)) return !registry.KeyExists(kSealKey);
  const AnsiString name = ValueName(archivePath);
  return !registry.ValueExists(name) || registry.DeleteValue(name);
}

}  // namespace qvp::gamearchive
