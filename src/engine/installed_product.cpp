/*
 * Finds a product's installed copy through its registration, decides what a setup does to it and
 * loads its install log. FindInstalledProduct hands out a record only once the folder and log
 * prefix have passed their checks. LoadInstalledLog joins those two into the log's path, so it
 * relies on a record that passed. A copy or log that cannot be used comes back as an empty result.
 */
#include "engine/installed_product.h"

#include "archive/product_info.h"
#include "base/sha256.h"
#include "base/text.h"
#include "diagnostics/run_log.h"
#include "engine/folders.h"
#include "engine/install_folder.h"
#include "engine/registration.h"
#include "engine/run_state.h"
#include "platform/file.h"
#include "platform/registry.h"

namespace qvp::engine {
namespace {

// Installations registered before the prefix was: the uninstaller's name is
// the prefix and "Uninstall.exe".
AnsiString PrefixOfUninstaller(AnsiString uninstaller) {
  // The quotes must go first, or the name would end in a quote and never match the tail. The size
  // test keeps a lone quote from counting as both.
  if (uninstaller.size() >= 2 && uninstaller.front() == '"' && uninstaller.back() == '"')
    uninstaller = uninstaller.substr(1, uninstaller.size() - 2);
  const AnsiString name = FileNamePart(uninstaller);
  constexpr std::string_view kTail = "uninstall.exe";
  // The length is tested first because the subtraction would wrap on a shorter name.
  // "my_Uninstall.exe" has 16 characters and the tail 13, so the first 3, "my_", are the prefix;
  // any other ending gives an empty one.
  if (name.size() < kTail.size() ||
      AsciiLowerCase(name).compare(name.size() - kTail.size(), kTail.size(), kTail) != 0)
    return {};
  return name.substr(0, name.size() - kTail.size());
}

// A prefix is the start of a file name in the product's folder, never a way out of it.
bool IsPlainPrefix(const AnsiString& prefix) {
  return prefix.find_first_of("\\/:") == AnsiString::npos && prefix.find("..") == AnsiString::npos;
}

}  // namespace

std::optional<InstalledProduct> FindInstalledProduct(const TSetupRun& run, const AnsiString& shortName) {
  if (!IsValidShortName(shortName)) return std::nullopt;
  const std::optional<platform::RegistryKey> key =
      OpenRegistration(run, shortName, platform::KeyAccess::Read);
  if (!key) return std::nullopt;
  InstalledProduct found;
  found.ShortName = shortName;
  found.Folder = ExcludeTrailingSlash(ReadRegisteredText(*key, "InstallLocation"));
  found.Version = ReadRegisteredText(*key, "DisplayVersion");
  // A registered prefix counts even when it is empty; the uninstaller's name is used only when the
  // value does not exist.
  found.LogPrefix = key->ValueExists(kInstallLogPrefixValue)
                        ? ReadRegisteredText(*key, kInstallLogPrefixValue)
                        : PrefixOfUninstaller(ReadRegisteredText(*key, "UninstallString"));
  if (found.Folder.empty()) {
    diagnostics::RunLog("The registration of " + shortName +
                        " names no installation folder; it is passed over");
    return std::nullopt;
  }
  if (const auto problem = InstallFolderProblem(run, found.Folder)) {
    diagnostics::RunLog("The installed " + shortName + " is passed over: " + *problem);
    return std::nullopt;
  }
  if (!IsPlainPrefix(found.LogPrefix)) {
    diagnostics::RunLog("The installed " + shortName + " is passed over: its log's name \"" +
                        found.LogPrefix + "install.log\" is not a file name");
    return std::nullopt;
  }
  return found;
}

InstallKind KindOfInstallation(const std::optional<InstalledProduct>& installed, const AnsiString& version) {
  if (!installed) return InstallKind::Fresh;
  // Without a version on either side the setup cannot tell: it installs over the copy, as an upgrade.
  if (installed->Version.empty() || version.empty()) return InstallKind::Upgrade;
  // A positive order means the setup is the newer one: 1.2 over an installed 1.1 is an upgrade,
  // 1.1 over 1.2 a downgrade.
  const int order = archive::CompareVersions(version, installed->Version);
  return order > 0 ? InstallKind::Upgrade : order == 0 ? InstallKind::Repair : InstallKind::Downgrade;
}

const char* InstallKindName(InstallKind kind) {
  switch (kind) {
    case InstallKind::Fresh:
      return "a new installation";
    case InstallKind::Upgrade:
      return "an upgrade";
    case InstallKind::Repair:
      return "a repair";
    case InstallKind::Downgrade:
      return "a downgrade";
  }
  return "";
}

std::optional<uninstall::TUninstallList> LoadInstalledLog(const TSetupRun& run,
                                                          const InstalledProduct& installed,
                                                          AnsiString* why) {
  const AnsiString path = uninstall::InstallLogPath(installed.Folder, installed.LogPrefix);
  const auto refuse = [&](const AnsiString& reason) -> std::optional<uninstall::TUninstallList> {
    if (why) *why = path + " " + reason;
    return std::nullopt;
  };
  const std::optional<platform::RegistryKey> key =
      OpenRegistration(run, installed.ShortName, platform::KeyAccess::Read);
  const AnsiString digest =
      key ? AsciiLowerCase(ReadRegisteredText(*key, kInstallLogDigestValue)) : AnsiString();
  // A missing registration and a missing digest both end here, before the file is read.
  if (digest.empty()) return refuse("is vouched for by no digest in the product's registration");
  try {
    // The file is read once, and the same bytes are hashed and then decoded, so what is decoded is
    // exactly what the digest covers. Decoding waits until the digest has matched.
    const std::optional<Buffer> log = uninstall::ReadInstallLog(path);
    if (!log) return refuse("is missing");
    if (Sha256Hex(log->data(), log->size()) != digest) return refuse("has been changed since it was written");
    uninstall::TUninstallList list;
    list.DecodeLog(*log, path);
    return list;
  } catch (const std::exception& e) {
    return refuse(AnsiString("cannot be read: ") + e.what());
  }
}

}  // namespace qvp::engine
