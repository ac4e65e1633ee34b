/*
 * Creates registry keys for the script and judges which keys it may remove. Both paths split a key
 * with KeyParts, creation to find which levels are missing, removal to find the part that names
 * the owner. Keys found missing reach the uninstall list and the journal only after the open
 * succeeded.
 */
#include "engine/script_registry.h"

#include <vector>

#include "base/text.h"
#include "engine/run_state.h"
#include "uninstall/uninstall_list.h"

namespace qvp::engine {
namespace {

// The key's parts, or nothing when a part is empty or a dot part.
std::optional<std::vector<AnsiString>> KeyParts(const AnsiString& key) {
  std::vector<AnsiString> parts;
  AnsiString part;
  // The added backslash closes the last part, so "Software\Acme" yields two parts without a step
  // after the loop. An empty key yields an empty list, not nothing.
  const AnsiString path = key + "\\";
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '\\') {
      part += path[i];
      continue;
    }
    // A leading backslash and the closing one are allowed, as the system allows them.
    if (part.empty() && (i == 0 || i + 1 == path.size())) continue;
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    parts.push_back(part);
    part.clear();
  }
  return parts;
}

}  // namespace

std::optional<platform::RegistryKey> CreateKeyLogged(TSetupRun& run, const RegistryPlace& place) {
  const platform::RegRoot root = platform::RegRootFromName(place.Root);
  std::vector<AnsiString> made;
  if (const auto parts = KeyParts(place.Key)) {
    AnsiString path;
    for (const AnsiString& part : *parts) {
      path += (path.empty() ? "" : "\\") + part;
      // Must run before Open, which creates the missing levels. Below a missing key nothing can
      // exist, so the lookups stop there: with only Software present, Software\Acme\App records
      // Software\Acme and Software\Acme\App.
      if (!made.empty() || !platform::RegistryKeyExists(root, path)) made.push_back(path);
    }
  }
  std::optional<platform::RegistryKey> opened =
      platform::RegistryKey::Open(root, place.Key, platform::KeyAccess::Create);
  if (opened)
    for (const AnsiString& key : made) {
      run.UninstallList.AddCreatedKey(uninstall::RegistryRecord(place.Root, key, "", ""));
      run.Journal.KeyCreated(root, key);
    }
  return opened;
}

std::optional<AnsiString> ProductKeyProblem(const AnsiString& root, const AnsiString& key) {
  const AnsiString upperRoot = AsciiUpperCase(root);
  if (upperRoot != "HKLM" && upperRoot != "HKCU")
    return AnsiString("only keys below Software of HKLM or HKCU can be removed");
  const auto parts = KeyParts(key);
  if (!parts) return AnsiString("the key has an empty, \".\" or \"..\" part");
  std::size_t own = 1;  // the part after Software that names the product or its publisher
  if (parts->size() > 1 && AsciiLowerCase((*parts)[1]) == "wow6432node") own = 2;
  // The size test also guards the index below: Software\Wow6432Node has two parts and own is 2, so
  // it is refused here.
  if (parts->empty() || AsciiLowerCase((*parts)[0]) != "software" || parts->size() <= own)
    return AnsiString("only a product's own key below Software can be removed, such as Software\\Publisher");
  // Only the part at own is compared, so everything beneath a shared key is refused too, at
  // whatever depth.
  for (const char* shared : {"microsoft", "classes", "policies", "clients", "registeredapplications",
                             "wow6432node", "wow64aarch64node", "windows"})
    if (AsciiLowerCase((*parts)[own]) == shared)
      return "Software\\" + (*parts)[own] + " is shared by the system and every program";
  return std::nullopt;
}

}  // namespace qvp::engine
