#include "gamearchive/restore_seal.h"

#include "archive/process_objects.h"
#include "archive/setup_info.h"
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

// Beside the product's registration: a setup for one user cannot write the machine's keys.
platform::RegRoot SealRoot() { return archive::RegistrationRoot(archive::SetupInfoFile().Info); }

}  // namespace

bool SealSideFile(const AnsiString& archivePath, const Buffer& side) {
  auto key = platform::RegistryKey::Open(SealRoot(), kSealKey, platform::KeyAccess::Create);
  return key && key->WriteString(ValueName(archivePath), Sha256Hex(side.data(), side.size()));
}

bool SideFileSealed(const AnsiString& archivePath, const Buffer& side) {
  const auto key = platform::RegistryKey::Open(SealRoot(), kSealKey, platform::KeyAccess::Read);
  if (!key) return false;
  const AnsiString name = ValueName(archivePath);
  try {
    return key->ValueExists(name) && key->ReadString(name) == Sha256Hex(side.data(), side.size());
  } catch (const platform::RegistryError&) {
    return false;  // a value of another type is not ours
  }
}

bool HasSeal(const AnsiString& archivePath) {
  const auto key = platform::RegistryKey::Open(SealRoot(), kSealKey, platform::KeyAccess::Read);
  return key && key->ValueExists(ValueName(archivePath));
}

bool BreakSeal(const AnsiString& archivePath) {
  auto key = platform::RegistryKey::Open(SealRoot(), kSealKey, platform::KeyAccess::Write);
  if (!key) return !platform::RegistryKeyExists(SealRoot(), kSealKey);
  const AnsiString name = ValueName(archivePath);
  return !key->ValueExists(name) || key->DeleteValue(name);
}

}  // namespace qvp::gamearchive
