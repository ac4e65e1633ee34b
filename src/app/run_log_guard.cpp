#include "app/run_log_guard.h"

#include "base/text.h"
#include "engine/path_vars.h"
#include "engine/run_state.h"
#include "platform/system.h"
#include "uninstall/uninstall_list.h"

namespace qvp::app {
namespace {

// One spelling for one file: letter case, "/" for "\" and doubled separators do not count.
AnsiString Comparable(const AnsiString& path) {
  return platform::ComparablePath(platform::FullPathName(path));
}

}  // namespace

std::optional<AnsiString> ProductFileNamedByLog(const engine::TSetupRun& run, const AnsiString& logPath,
                                                const std::optional<AnsiString>& finalPath,
                                                const std::optional<platform::FileIdentity>& identity,
                                                const AnsiString& executable, bool uninstalling) {
  // The path as given and as the system resolved it (through a linked
  // folder, a substituted drive, a short name): either may name the file.
  std::vector<AnsiString> names{logPath};
  if (finalPath) names.push_back(*finalPath);
  const auto named = [&](const AnsiString& path) {
    const AnsiString comparable = Comparable(path);
    for (const AnsiString& name : names)
      if (Comparable(name) == comparable) return true;
    // The same file under any other name.
    const auto other = identity ? platform::IdentityOf(path) : std::nullopt;
    return other && other->SameFileAs(*identity);
  };
  const archive::TSetupInfo& info = run.SetupInfoFile.Info;
  const AnsiString installLog = uninstall::InstallLogPath(run.InstallFolder(), info.UninstallPrefix);
  if (named(installLog)) return AnsiString("install log");
  const AnsiString uninstaller =
      run.InstallFolderWithSlash() +
      (info.UninstallExeName.empty() ? AnsiString("Uninstall.exe") : info.UninstallExeName);
  if (named(uninstaller)) return AnsiString("uninstaller");
  if (named(executable)) return AnsiString("running program");
  std::optional<uninstall::TUninstallList> earlier;
  if (!uninstalling) {
    if (const std::optional<Buffer> log = uninstall::ReadInstallLog(installLog)) {
      // An earlier installation of the product: its files are the product's too.
      earlier.emplace();
      earlier->DecodeLog(*log, installLog);
    }
  }
  const uninstall::TUninstallList* files = uninstalling ? &run.UninstallList : earlier ? &*earlier : nullptr;
  for (const AnsiString& name : names)
    if (files && files->HasFile(engine::CollapsePathVars(run, platform::FullPathName(name))))
      return AnsiString("installed file");
  return std::nullopt;
}

}  // namespace qvp::app
