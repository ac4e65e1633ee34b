#include "app/runs.h"

#include <atomic>
#include <exception>

#include "base/format.h"
#include "commands/command.h"
#include "diagnostics/error_log.h"
#include "diagnostics/run_log.h"
#include "engine/install_folder.h"
#include "engine/path_vars.h"
#include "engine/run_state.h"
#include "engine/uninstallation.h"
#include "platform/file.h"
#include "platform/system.h"
#include "platform/threads.h"
#include "ui/pages/folder_tree_sync.h"
#include "uninstall/uninstall_list.h"

namespace qvp::app {

void DispatchLine(engine::TSetupRun& run, std::int32_t command, std::int32_t lineIndex) {
  commands::TCommandList& table = commands::CommandList();
  if (command <= table.Count()) table.At(command - 1).SFXProcess(run, lineIndex);
}

void EndOnError(const engine::TSetupRun& run, const char* stage, const std::function<void()>& body) noexcept {
  try {
    body();
  } catch (const std::exception& e) {
    diagnostics::WriteErrorLog(run.SetupInfoFile.Info, run.SetupArchive.get(), e.what(), stage);
  } catch (...) {
    diagnostics::WriteErrorLog(run.SetupInfoFile.Info, run.SetupArchive.get(), "Unknown error", stage);
  }
}

std::optional<AnsiString> InstallationFolderProblem(const engine::TSetupRun& run) {
  return engine::InstallFolderProblem(run, run.InstallFolder());
}

bool MeasureFreeSpace(engine::TSetupRun& run, const AnsiString& folder) {
  const char drive = folder.size() < 3 ? '\0' : static_cast<char>(folder[0] & ~0x20);
  if (drive < 'A' || drive > 'Z') return false;
  // The installation makes the folder: until then the space is that of the
  // deepest folder on its way that is there (a drive, or a volume mounted below one).
  const AnsiString measured = ui::NearestExistingFolder(folder);
  const std::optional<std::uint64_t> free =
      platform::FreeDiskSpace(measured.empty() ? folder.substr(0, 3) : measured);
  if (!free) return false;
  engine::EngineValues& values = run.Values;
  values.SpaceAvailable = *free;
  values.SpaceAvailableText = FormatSize(*free);
  return true;
}

void InstallationRun(engine::TSetupRun& run, engine::TSetupThread& worker, const RunWaiting& waiting) {
  const archive::TSetupInfo& info = run.SetupInfoFile.Info;
  const AnsiString& folder = run.InstallFolder();
  if (!run.UninstallList.HasFolder(folder))
    run.UninstallList.AddFolder(folder);  // recorded first, removed last
  diagnostics::RunLog("Installing " + info.SetupName + " into " + folder);
  worker.RunAndWait(waiting);
  diagnostics::RunLog(run.SetupFailed ? "The installation failed" : "The installation is complete");
  if (run.RestartNeeded && !run.SetupFailed)
    diagnostics::RunLog("The computer must restart to finish: files in use are replaced then");
}

// On a thread of its own, so that a window keeps painting while a large
// product is removed; the order and the texts stay those of the removal.
bool UninstallationRun(engine::TSetupRun& run, const RunWaiting& waiting) {
  const archive::TSetupInfo& info = run.SetupInfoFile.Info;
  // What was refused stays on record, so that it can be looked into and the uninstallation run again.
  diagnostics::RunLog("Uninstalling " + info.SetupName + " from " + run.InstallFolder());
  std::atomic<bool> done{false};
  bool removed = false;
  platform::Thread remover([&] {
    EndOnError(run, kUninstallationStage, [&] {
      removed = engine::RemoveLoggedItems(run);
      if (removed) engine::RemoveRegistrationAndLog(run);
    });
    done = true;
  });
  if (waiting)
    while (!done) waiting();
  remover.Join();
  diagnostics::RunLog(removed ? "The uninstallation is complete"
                              : "The uninstallation left entries of the install log in place");
  if (run.RestartNeeded)
    diagnostics::RunLog("The computer must restart to finish: files in use are removed then");
  return removed;
}

}  // namespace qvp::app
