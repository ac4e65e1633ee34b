/*
 * Writes, reads and removes the product's key in the list of installed programs. UninstallKeyPath
 * builds the path and throws for an invalid short name, and OpenRegistration relies on it. The
 * functions that write values first pass the key to the run's journal, so that a rollback can
 * restore the whole tree. The digest written here is what InstallLogMatches later compares with
 * the log, so whoever rewrites the log has to update the digest as well.
 */
#include "engine/registration.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "archive/product_info.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/sha256.h"
#include "base/text.h"
#include "diagnostics/run_log.h"
#include "engine/per_user.h"
#include "engine/registered_choices.h"
#include "engine/run_state.h"
#include "texts/languages.h"

namespace qvp::engine {
namespace {

// The key as the messages name it ("HKEY_LOCAL_MACHINE\SOFTWARE\...").
AnsiString PlaceName(const TSetupRun& run, const AnsiString& shortName) {
  return AnsiString(platform::RegRootName(RegistrationRoot(run))) + "\\" + UninstallKeyPath(shortName);
}

// What the list of installed programs shows beside the name: version,
// publisher and address from the builder's directives, where and when the
// product was installed, and its size in KiB.
bool Describe(const TSetupRun& run, platform::RegistryKey& key) {
  const archive::TProductInfo& product = run.ProductInfo;
  const std::pair<const char*, const AnsiString*> texts[] = {{"DisplayVersion", &product.Version},
                                                             {"Publisher", &product.Publisher},
                                                             {"URLInfoAbout", &product.Url}};
  for (const auto& [name, value] : texts) {
    // An update without the value leaves none of the version it replaced.
    if (value->empty())
      key.DeleteValue(name);
    else if (!key.WriteString(name, *value))
      return false;
  }
  const std::optional<LocalTime> now = LocalNow();
  // Without a readable clock the date is written as empty text, and the registration still
  // succeeds.
  const AnsiString date = now ? DateText(*now) : AnsiString();
  // Rounds up to whole KiB: 1 byte gives 1, 1024 bytes give 1 and 1025 give 2. The result is
  // capped below, because the registry value holds 32 bits and a plain cast would wrap.
  const std::uint64_t kib = (run.InstalledBytes.load() + 1023) / 1024;
  return key.WriteString("InstallLocation", run.InstallFolder()) && key.WriteString("InstallDate", date) &&
         key.WriteInteger("EstimatedSize",
                          static_cast<std::uint32_t>(std::min<std::uint64_t>(kib, UINT32_MAX)));
}

// The uninstaller speaks the language the installation spoke, however it was chosen.
bool WriteLanguage(const texts::TLanguages& languages, platform::RegistryKey& key) {
  // The tests run from left to right, so the index is known to be in range before it is used. With
  // no current language (index -1, say) or one without identifiers, nothing is written and the
  // answer is true, so WriteRegistration does not fail over it. Otherwise the first identifier is
  // stored.
  return languages.CurrentIndex < 0 || languages.CurrentIndex >= languages.Count() ||
         languages.Language(languages.CurrentIndex).Identifiers.empty() ||
         key.WriteInteger(kInstallLanguageValue,
                          languages.Language(languages.CurrentIndex).Identifiers.front());
}

// The registration as it stood before this run first changed it, for putting back.
void KeepRegistrationAside(TSetupRun& run, const AnsiString& shortName) {
  // UninstallKeyPath would throw for an invalid name, so such a name is passed over here and left
  // to the caller's own handling. Repeated calls are harmless: the journal keeps the first state
  // it recorded for a key.
  if (IsValidShortName(shortName))
    run.Journal.BeforeRegistryTree(RegistrationRoot(run), UninstallKeyPath(shortName));
}

}  // namespace

AnsiString ReadRegisteredText(const platform::RegistryKey& key, const char* name) {
  try {
    return key.ValueExists(name) ? key.ReadString(name) : AnsiString();
  } catch (const platform::RegistryError&) {
    return {};
  }
}

bool IsValidShortName(const AnsiString& shortName) {
  // A separator would lead to a key deeper down: "A\B" names a key below that of product A.
  return !shortName.empty() && shortName.find_first_of("\\/") == AnsiString::npos && shortName != "." &&
         shortName != "..";
}

AnsiString UninstallKeyPath(const AnsiString& shortName) {
  // Deleting the key of an empty name would take every other product's registration with it.
  if (!IsValidShortName(shortName)) throw Error("The setup has no valid short name: \"" + shortName + "\"");
  return "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + shortName;
}

std::optional<platform::RegistryKey> OpenRegistration(const TSetupRun& run, const AnsiString& shortName,
                                                      platform::KeyAccess access) {
  return platform::RegistryKey::Open(RegistrationRoot(run), UninstallKeyPath(shortName), access);
}

void WriteRegistration(TSetupRun& run, const AnsiString& shortName, const AnsiString& uninstaller,
                       const AnsiString& logDigest) {
  KeepRegistrationAside(run, shortName);
  std::optional<platform::RegistryKey> key = OpenRegistration(run, shortName, platform::KeyAccess::Create);
  // Quoted, so that Windows never runs a program from a part of a path with blanks.
  const AnsiString quoted = "\"" + uninstaller + "\"";
  // The chain stops at the first refused value and leaves the earlier ones in the key. Taking
  // those back is the work of the journal's copy, made above before the key was created.
  const bool written =
      key && key->WriteString("DisplayName", shortName) && key->WriteString("UninstallString", quoted) &&
      key->WriteString("QuietUninstallString", quoted + " /S") &&
      key->WriteString("DisplayIcon", uninstaller) && key->WriteInteger("NoModify", 1) &&
      key->WriteInteger("NoRepair", 1) && key->WriteString(kInstallLogDigestValue, logDigest) &&
      key->WriteString(kInstallLogPrefixValue, run.SetupInfoFile.Info.UninstallPrefix) &&
      WriteLanguage(run.Languages, *key) && Describe(run, *key) && RecordChoices(run, *key);
  key.reset();
  if (!written) throw Error("Cannot register the uninstaller under " + PlaceName(run, shortName));
  diagnostics::RunLog("Registered for uninstalling: " + PlaceName(run, shortName));
}

void MarkRegistrationIncomplete(TSetupRun& run, const AnsiString& shortName, bool incomplete) {
  // An invalid short name raises Error from OpenRegistration below, whereas
  // RegistrationMarkedIncomplete just answers false for one.
  KeepRegistrationAside(run, shortName);
  std::optional<platform::RegistryKey> key = OpenRegistration(run, shortName, platform::KeyAccess::Write);
  if (!key) return;
  // The mark is the presence of the value, whatever it holds, as RegistrationMarkedIncomplete only
  // asks whether it exists. Writing 0 would therefore not clear it; the value has to be deleted.
  if (incomplete)
    key->WriteInteger(kInstallIncompleteValue, 1);
  else
    key->DeleteValue(kInstallIncompleteValue);
}

bool RegistrationMarkedIncomplete(const TSetupRun& run, const AnsiString& shortName) {
  if (!IsValidShortName(shortName)) return false;
  const std::optional<platform::RegistryKey> key =
      OpenRegistration(run, shortName, platform::KeyAccess::Read);
  return key && key->ValueExists(kInstallIncompleteValue);
}

bool InstallLogMatches(const TSetupRun& run, const AnsiString& shortName, const Buffer& log) {
  if (!IsValidShortName(shortName)) return true;
  const std::optional<platform::RegistryKey> key =
      OpenRegistration(run, shortName, platform::KeyAccess::Read);
  if (!key || !key->ValueExists(kInstallLogDigestValue)) return true;
  // The registered text is lower-cased before comparing, so a digest stored in capitals still
  // matches.
  return AsciiLowerCase(key->ReadString(kInstallLogDigestValue)) == Sha256Hex(log.data(), log.size());
}

void UpdateRegisteredLogDigest(TSetupRun& run, const AnsiString& shortName, const Buffer& log) {
  if (!IsValidShortName(shortName)) return;
  KeepRegistrationAside(run, shortName);
  std::optional<platform::RegistryKey> key = OpenRegistration(run, shortName, platform::KeyAccess::Write);
  // Only an existing digest is replaced. An installation registered without one stays that way,
  // and InstallLogMatches goes on accepting its log. A refused write is not reported to the
  // caller.
  if (key && key->ValueExists(kInstallLogDigestValue))
    key->WriteString(kInstallLogDigestValue, Sha256Hex(log.data(), log.size()));
}

void UpdatePatchedRegistration(TSetupRun& run, const AnsiString& shortName, const Buffer& log) {
  KeepRegistrationAside(run, shortName);
  std::optional<platform::RegistryKey> key = OpenRegistration(run, shortName, platform::KeyAccess::Write);
  const AnsiString& version = run.ProductInfo.Version;
  // Here a missing key counts as failure, unlike in UpdateRegisteredLogDigest, since a patch needs
  // an installed product. An empty version leaves DisplayVersion as it is, where Describe would
  // delete it.
  const bool written = key && key->WriteString(kInstallLogDigestValue, Sha256Hex(log.data(), log.size())) &&
                       (version.empty() || key->WriteString("DisplayVersion", version));
  key.reset();
  if (!written) throw Error("Cannot update the registration under " + PlaceName(run, shortName));
  diagnostics::RunLog("Registration updated for the patch: " + PlaceName(run, shortName) +
                      (version.empty() ? AnsiString() : ", version " + version));
}

std::optional<std::uint16_t> RegisteredLanguage(const TSetupRun& run, const AnsiString& shortName) {
  if (!IsValidShortName(shortName)) return std::nullopt;
  const std::optional<platform::RegistryKey> key =
      OpenRegistration(run, shortName, platform::KeyAccess::Read);
  if (!key) return std::nullopt;
  // Another type than the number this program writes is no language.
  std::optional<std::uint32_t> value;
  try {
    if (key->ValueExists(kInstallLanguageValue)) value = key->ReadInteger(kInstallLanguageValue);
  } catch (const platform::RegistryError&) {
    value.reset();
  }
  // A language identifier has 16 bits and 0 stands for none. Checking the range before the cast
  // matters: 0x10409 would otherwise be cut to 0x0409 and pass for a real language.
  if (!value || *value == 0 || *value > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(*value);
}

bool RemoveRegistration(const TSetupRun& run, const AnsiString& shortName) {
  // Opened first, as removing asks for the right to change it: a key this
  // user may only read is left, as it always was.
  if (!OpenRegistration(run, shortName, platform::KeyAccess::Write)) return false;
  // The key opened for the test above was a temporary and is closed by now. An invalid short name
  // has already thrown there, so this cannot reach the list itself.
  platform::DeleteRegistryKey(RegistrationRoot(run), UninstallKeyPath(shortName));
  diagnostics::RunLog("Registration removed: " + PlaceName(run, shortName));
  return true;
}

}  // namespace qvp::engine
