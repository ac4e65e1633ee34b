/*
 * Writes installed files, records them and later deletes what was recorded; the run's uninstall
 * list is the state these functions share. Entries go in with their paths collapsed to variables,
 * so a lookup collapses its path first and a removal expands each entry back to a path on disk.
 * Writing a file does not record it: that takes a separate call to LogInstalledFile.
 */
#include "engine/installed_files.h"

#include <algorithm>

#include "diagnostics/run_log.h"
#include "engine/folders.h"
#include "engine/path_vars.h"
#include "engine/per_user.h"
#include "engine/run_state.h"
#include "platform/file.h"
#include "platform/system.h"
#include "uninstall/handle_walk.h"
#include "uninstall/uninstall_list.h"

namespace qvp::engine {

void LogInstalledFile(TSetupRun& run, const AnsiString& path) {
  run.UninstallList.AddFile(CollapsePathVars(run, path));
}

std::vector<AnsiString> RemoveLoggedFiles(TSetupRun& run,
                                          const std::function<void(std::uint32_t k)>& before) {
  std::vector<AnsiString> paths;
  for (const AnsiString& file : run.UninstallList.Files) paths.push_back(ExpandLoggedPath(run, file));
  // Whether each file was there is asked only for the run log: every lookup
  // costs a large uninstallation time.
  const bool logging = diagnostics::RunLogging();
  std::vector<bool> existed(paths.size());
  std::vector<AnsiString> atRestart;
  const std::vector<AnsiString> refused = uninstall::RemoveFiles(
      paths, run.InstallFolder(),
      [&](std::uint32_t k) {
        // k counts from 1 and the vectors from 0, so k = 1 is paths[0]. The question must come
        // before the deletion: afterwards a removed file and one already gone look the same.
        if (logging) existed[k - 1] = platform::FileExists(paths[k - 1]);
        if (before) before(k);
      },
      MayActAtRestart(run) ? &atRestart : nullptr);
  if (!atRestart.empty()) run.RestartNeeded = true;
  if (logging) {
    for (std::size_t i = 0; i < paths.size(); ++i) {
      // Refused and postponed files are tested first, because both may still be on disk and would
      // otherwise be logged as errors.
      if (std::find(refused.begin(), refused.end(), paths[i]) != refused.end())
        diagnostics::RunLog("Left alone (not a full path, or reached through a link): " + paths[i]);
      else if (std::find(atRestart.begin(), atRestart.end(), paths[i]) != atRestart.end())
        diagnostics::RunLog("File in use, removed when the computer restarts: " + paths[i]);
      else if (platform::FileExists(paths[i]))
        diagnostics::RunLog("Error: cannot remove " + paths[i]);
      else
        diagnostics::RunLog((existed[i] ? "File removed: " : "File already gone: ") + paths[i]);
    }
  }
  return refused;
}

bool IsRecordedFile(const TSetupRun& run, const AnsiString& path) {
  const AnsiString entry = CollapsePathVars(run, path);
  return run.UninstallList.HasFile(entry) || (run.Previous && run.Previous->HasFile(entry));
}

bool WriteBufferToFile(TSetupRun& run, const AnsiString& fileName, const std::uint8_t* data,
                       std::size_t count, AnsiString* reason) {
  if (!ClearWayForFile(run, fileName)) {
    if (reason) *reason = "a link stands on the way or at the name";
    return false;
  }
  if (!data) count = 0;
  auto file = platform::File::Open(fileName, platform::FileAccess::ReadWrite, platform::FileShare::Exclusive,
                                   platform::FileCreation::CreateAlways, platform::FileLinks::Refuse);
  // A short write counts as a failure, even though the file was created.
  if (file && file->Write(data, count) == count) return true;
  // The reason first: closing and removing may replace the system's last error.
  if (reason) *reason = platform::LastSystemErrorMessage();
  // The file was opened with exclusive sharing, so it must be closed before it can be deleted.
  // When the open itself failed, nothing is deleted.
  if (file) {
    file->Close();
    platform::RemoveFile(fileName);
  }
  return false;
}

}  // namespace qvp::engine
