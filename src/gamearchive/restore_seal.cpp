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

bool SealSideFile(platform::RegRoot root, const AnsiString& archivePath, const Buffer& side) {
  auto key = platform::RegistryKey::Open(root, kSealKey, platform::KeyAccess::Create);
  return key && key->WriteString(ValueName(archivePath), Sha256Hex(side.data(), side.size()));
}

bool SideFileSealed(platform::RegRoot root, const AnsiString& archivePath, const Buffer& side) {
  const auto key = platform::RegistryKey::Open(root, kSealKey, platform::KeyAccess::Read);
  if (!key) return false;
  const AnsiString name = ValueName(archivePath);
  try {
    return key->ValueExists(name) && key->ReadString(name) == Sha256Hex(side.data(), side.size());
  } catch (const platform::RegistryError&) {
    return false;  // a value of another type is not ours
  }
}

bool HasSeal(platform::RegRoot root, const AnsiString& archivePath) {
  const auto key = platform::RegistryKey::Open(root, kSealKey, platform::KeyAccess::Read);
  return key && key->ValueExists(ValueName(archivePath));
}

bool BreakSeal(platform::RegRoot root, const AnsiString& archivePath) {
  auto key = platform::RegistryKey::Open(root, kSealKey, platform::KeyAccess::Write);
  if (!key) return !platform::RegistryKeyExists(root, kSealKey);
  const AnsiString name = ValueName(archivePath);
  return !key->ValueExists(name) || key->DeleteValue(name);
}

}  // namespace qvp::gamearchive
