#include "commands/uninstall_log_commands.h"

#include "base/text.h"
#include "diagnostics/run_log.h"
#include "engine/path_vars.h"
#include "engine/registration.h"
#include "engine/run_state.h"
#include "uninstall/uninstall_list.h"

namespace qvp::commands {

void TUninstallLogLoadCommand::SFXProcess(engine::TSetupRun& run, int lineIndex) {
  const archive::TCompLine* line = RunLine(run, lineIndex, 1);
  if (!line) return;
  const AnsiString path = uninstall::InstallLogPath(engine::ExpandPathVars(run, line->Args[0]),
                                                    line->ArgCount >= 2 ? line->Args[1] : "");
  const std::optional<Buffer> log = uninstall::ReadInstallLog(path);
  if (!log) {
    diagnostics::RunLog("No install log to load at " + path + "; the list of what to uninstall is as it was");
    return;
  }
  // The log lies where ordinary users may write: a log that no longer matches
  // its registration must not become the new one, with a fresh digest.
  if (!engine::InstallLogMatches(run, run.SetupInfoFile.Info.SetupShortName, *log)) {
    run.Channel().Tell("Error: the install log has been changed since the installation: " + path, "Error");
    run.SetupFailed = true;
    return;
  }
  run.UninstallList.DecodeLog(*log, path);
}

void TUninstallLogSaveCommand::SFXProcess(engine::TSetupRun& run, int lineIndex) {
  const archive::TCompLine* line = RunLine(run, lineIndex, 1);
  if (!line) return;
  const AnsiString folder = engine::ExpandPathVars(run, line->Args[0]);
  const AnsiString prefix = line->ArgCount >= 2 ? line->Args[1] : "";
  const uninstall::TUninstallList& list = run.UninstallList;
  run.Journal.BeforeFileWrite(uninstall::InstallLogPath(folder, prefix));
  if (!list.SaveLog(folder, prefix)) return;
  const archive::TSetupInfo& info = run.SetupInfoFile.Info;
  if (AsciiLowerCase(uninstall::InstallLogPath(folder, prefix)) ==
      AsciiLowerCase(uninstall::InstallLogPath(run.InstallFolder(), info.UninstallPrefix)))
    engine::UpdateRegisteredLogDigest(run, info.SetupShortName, list.EncodeLog());
}

}  // namespace qvp::commands
