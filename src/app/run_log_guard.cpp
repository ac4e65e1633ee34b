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
                                                const AnsiString& executable, bool uninstalling) {
  const AnsiString wanted = Comparable(logPath);
  const archive::TSetupInfo& info = run.SetupInfoFile.Info;
  const AnsiString installLog = uninstall::InstallLogPath(run.InstallFolder(), info.UninstallPrefix);
  if (wanted == Comparable(installLog)) return AnsiString("install log");
  const AnsiString uninstaller =
      run.InstallFolderWithSlash() +
      (info.UninstallExeName.empty() ? AnsiString("Uninstall.exe") : info.UninstallExeName);
  if (wanted == Comparable(uninstaller)) return AnsiString("uninstaller");
  if (wanted == Comparable(executable)) return AnsiString("running program");
  const AnsiString collapsed = engine::CollapsePathVars(run, platform::FullPathName(logPath));
  if (uninstalling) {
    if (run.UninstallList.HasFile(collapsed)) return AnsiString("installed file");
  } else if (const std::optional<Buffer> log = uninstall::ReadInstallLog(installLog)) {
    // An earlier installation of the product: its files are the product's too.
    uninstall::TUninstallList earlier;
    earlier.DecodeLog(*log, installLog);
    if (earlier.HasFile(collapsed)) return AnsiString("installed file");
  }
  return std::nullopt;
}

}  // namespace qvp::app
