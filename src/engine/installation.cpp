#include "engine/installation.h"

#include <algorithm>
#include <vector>

#include "base/sha256.h"
#include "base/text.h"
#include "diagnostics/run_log.h"
#include "engine/folders.h"
#include "engine/path_vars.h"
#include "engine/per_user.h"
#include "engine/progress.h"
#include "engine/registration.h"
#include "engine/run_state.h"
#include "engine/running_log.h"
#include "engine/uninstaller.h"
#include "platform/file.h"
#include "texts/languages.h"
#include "uninstall/uninstall_list.h"

namespace qvp::engine {
namespace {

// The files of the installed copy that this run did not write: no longer
// part of the product. Removed like the uninstaller removes (never through a
// link, a file in use at the restart), then the folders they leave empty.
// Returns the entries that stay (refused, or still there).
std::vector<AnsiString> RemoveFilesNoLongerCarried(TSetupRun& run, const std::vector<AnsiString>& entries,
                                                   const std::vector<AnsiString>& folders) {
  std::vector<AnsiString> paths;
  for (const AnsiString& entry : entries) paths.push_back(ExpandLoggedPath(run, entry));
  std::vector<AnsiString> atRestart;
  const std::vector<AnsiString> refused =
      uninstall::RemoveFiles(paths, run.InstallFolder(), {}, MayActAtRestart(run) ? &atRestart : nullptr);
  if (!atRestart.empty()) run.RestartNeeded = true;
  std::vector<AnsiString> kept;
  uninstall::TUninstallList emptied;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const bool wasRefused = std::find(refused.begin(), refused.end(), paths[i]) != refused.end();
    const bool later = std::find(atRestart.begin(), atRestart.end(), paths[i]) != atRestart.end();
    if (wasRefused || later || platform::FileExists(paths[i])) {
      kept.push_back(entries[i]);
      diagnostics::RunLog((later ? "No longer part of the product, removed when the computer restarts: "
                                 : "No longer part of the product, but left (refused or in use): ") +
                          paths[i]);
      continue;
    }
    diagnostics::RunLog("No longer part of the product, removed: " + paths[i]);
    // The folders the installed copy made that held it, outer first as recorded.
    const AnsiString lower = AsciiLowerCase(paths[i]);
    for (const AnsiString& recorded : folders) {
      const AnsiString folder = ExcludeTrailingSlash(ExpandLoggedPath(run, recorded));
      if (lower.rfind(AsciiLowerCase(folder) + "\\", 0) == 0 && !emptied.HasFolder(folder) &&
          AsciiLowerCase(folder) != AsciiLowerCase(run.InstallFolder()))
        emptied.AddFolder(folder);
    }
  }
  // Only those left empty go; the installation folder and anything still in use stay.
  std::sort(emptied.Folders.begin(), emptied.Folders.end(),
            [](const AnsiString& a, const AnsiString& b) { return a.size() < b.size(); });
  emptied.RemoveFolders(run.InstallFolder());
  for (const AnsiString& folder : emptied.Folders)
    if (!platform::FolderExists(folder))
      diagnostics::RunLog("Folder removed, no longer part of the product: " + folder);
  return kept;
}

// The installed copy's log joins this run's, the copy's entries first (its
// folders hold this run's). After an upgrade that ran to its end, the
// copy's files this run did not write go, unless the script keeps them; a
// patch, or a run that failed, keeps every entry.
void CarryInstalledCopy(TSetupRun& run) {
  if (!run.Previous) return;
  uninstall::TUninstallList previous = std::move(*run.Previous);
  run.Previous.reset();
  uninstall::TUninstallList& list = run.UninstallList;
  const bool removeOld = !run.Patch && !run.SetupFailed && !run.ProductInfo.KeepsOldFiles();
  std::vector<AnsiString> notWritten;
  for (const AnsiString& file : previous.Files)
    if (!list.HasFile(file)) notWritten.push_back(file);
  const std::vector<AnsiString> kept =
      removeOld ? RemoveFilesNoLongerCarried(run, notWritten, previous.Folders) : notWritten;
  uninstall::TUninstallList carried;
  for (const AnsiString& file : kept) carried.AddFile(file);
  for (const AnsiString& file : list.Files) carried.AddFile(file);
  for (const AnsiString& record : previous.RegistryEntries) carried.AddRegistryEntry(record);
  for (const AnsiString& record : list.RegistryEntries) carried.AddRegistryEntry(record);
  // A folder removed above is still listed: the uninstaller passes over one that is gone.
  carried.Folders = previous.Folders;
  carried.Folders.insert(carried.Folders.end(), list.Folders.begin(), list.Folders.end());
  for (const AnsiString& key : previous.CreatedKeys) carried.AddCreatedKey(key);
  for (const AnsiString& key : list.CreatedKeys) carried.AddCreatedKey(key);
  list = std::move(carried);
}

}  // namespace

void EndInstallation(TSetupRun& run) {
  const archive::TSetupInfo& info = run.SetupInfoFile.Info;
  const AnsiString& folder = run.InstallFolder();
  ForceDirectoriesLogged(run, folder);
  if (info.MakeUninstaller == 1 || run.Patch) {
    CarryInstalledCopy(run);
    const uninstall::TUninstallList& list = run.UninstallList;
    run.Journal.BeforeFileWrite(uninstall::InstallLogPath(folder, info.UninstallPrefix));
    if (!list.SaveLog(folder, info.UninstallPrefix))
      diagnostics::RunLog("Error: the install log could not be written in " + folder);
    const Buffer log = list.EncodeLog();
    if (run.Patch)
      UpdatePatchedRegistration(run, info.SetupShortName, log);
    else if (archive::TPak* setup = run.SetupArchive.get())
      WriteUninstaller(run, *setup, Sha256Hex(log.data(), log.size()));
  }
  EndRunningLog(run);
  run.Journal.Commit();
}

void RollBackInstallation(TSetupRun& run) {
  engine::SetStatusText(
      run, run.Languages.GetTextOr(texts::kTextRollingBack, u"Putting back what was changed..."));
  diagnostics::RunLog(run.Cancelled ? "The installation was cancelled; putting back what it changed"
                                    : "The installation failed; putting back what it changed");
  // Nothing more is written on the run's behalf: its in-between log goes back with the rest.
  run.Log = RunningLog{};
  const std::vector<AnsiString> left = run.Journal.RollBack();
  run.RolledBack = true;
  if (left.empty())
    diagnostics::RunLog("Everything the run changed was put back");
  else
    diagnostics::RunLog("Put back, except " + std::to_string(left.size()) + " item(s) named above");
}

}  // namespace qvp::engine
