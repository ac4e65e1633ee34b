#include "engine/installation.h"

#include "base/sha256.h"
#include "diagnostics/run_log.h"
#include "engine/folders.h"
#include "engine/run_state.h"
#include "engine/running_log.h"
#include "engine/uninstaller.h"
#include "uninstall/uninstall_list.h"

namespace qvp::engine {

void EndInstallation(TSetupRun& run) {
  const archive::TSetupInfo& info = run.SetupInfoFile.Info;
  const AnsiString& folder = run.InstallFolder();
  ForceDirectoriesLogged(run, folder);
  if (info.MakeUninstaller == 1) {
    const uninstall::TUninstallList& list = run.UninstallList;
    if (!list.SaveLog(folder, info.UninstallPrefix))
      diagnostics::RunLog("Error: the install log could not be written in " + folder);
    const Buffer log = list.EncodeLog();
    if (archive::TPak* setup = run.SetupArchive.get())
      WriteUninstaller(run, *setup, Sha256Hex(log.data(), log.size()));
  }
  EndRunningLog(run);
}

}  // namespace qvp::engine
