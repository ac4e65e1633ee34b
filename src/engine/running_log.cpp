#include "engine/running_log.h"

#include <map>
#include <optional>

#include "base/sha256.h"
#include "base/text.h"
#include "diagnostics/run_log.h"
#include "engine/extraction.h"
#include "engine/folders.h"
#include "engine/path_vars.h"
#include "engine/per_user.h"
#include "engine/registration.h"
#include "engine/run_state.h"
#include "engine/uninstaller.h"
#include "platform/file.h"
#include "platform/system.h"
#include "uninstall/uninstall_list.h"

namespace qvp::engine {
namespace {

// Rewriting the whole log after every line would cost a large installation dearly.
constexpr std::uint32_t kKeepCurrentEveryMs = 500;

std::size_t ListSize(const uninstall::TUninstallList& list) {
  return list.Files.size() + list.RegistryEntries.size() + list.Folders.size() + list.CreatedKeys.size();
}

// Adds what from holds and to does not (files and registry values once, folders as they come).
void Merge(uninstall::TUninstallList& to, const uninstall::TUninstallList& from) {
  for (const AnsiString& file : from.Files) to.AddFile(file);
  for (const AnsiString& record : from.RegistryEntries) to.AddRegistryEntry(record);
  to.Folders.insert(to.Folders.end(), from.Folders.begin(), from.Folders.end());
  for (const AnsiString& key : from.CreatedKeys) to.AddCreatedKey(key);
}

// Writes the in-between log, and the first time the uninstaller that reads it.
void Save(TSetupRun& run) {
  RunningLog& state = run.Log;
  archive::TSetupInfo& info = run.SetupInfoFile.Info;
  if (!state.Active || !platform::FolderExists(run.InstallFolder())) return;
  const uninstall::TUninstallList& list = run.UninstallList;
  // The installed copy's entries first: its folders hold this run's.
  uninstall::TUninstallList written = run.Previous ? *run.Previous : uninstall::TUninstallList{};
  Merge(written, list);
  Merge(written, state.Ahead);
  try {
    const Buffer log = written.EncodeLog();
    run.Journal.BeforeFileWrite(uninstall::InstallLogPath(run.InstallFolder(), info.UninstallPrefix));
    if (!written.SaveLog(run.InstallFolder(), info.UninstallPrefix)) return;
    const AnsiString digest = Sha256Hex(log.data(), log.size());
    if (!state.UninstallerWritten) {
      archive::TPak* setup = run.SetupArchive.get();
      if (!setup) return;
      // The uninstaller is written again at the end; until then the running setup stays one.
      const std::int32_t mode = info.UninstallMode;
      WriteUninstaller(run, *setup, digest);
      info.UninstallMode = mode;
      state.UninstallerWritten = true;
    } else {
      UpdateRegisteredLogDigest(run, info.SetupShortName, log);
    }
    if (!state.MarkedIncomplete) {
      MarkRegistrationIncomplete(run, info.SetupShortName, true);
      state.MarkedIncomplete = true;
    }
  } catch (const std::exception& e) {
    // The end of the run writes the log again, and says so if it cannot.
    diagnostics::RunLog(AnsiString("Error: the install log could not be kept current: ") + e.what());
  }
  state.SavedAt = platform::TickCount();
  state.SavedSize = ListSize(list);
}

}  // namespace

void BeginRunningLog(TSetupRun& run) {
  RunningLog& state = run.Log;
  state = RunningLog{};
  const archive::TSetupInfo& info = run.SetupInfoFile.Info;
  if ((info.MakeUninstaller != 1 && !run.Patch) || !IsValidShortName(info.SetupShortName)) return;
  if (run.Previous) {
    // The installed copy's uninstaller reads the in-between logs until this run's replaces it.
    state.UninstallerWritten = true;
    state.Active = true;
    return;
  }
  const AnsiString path = uninstall::InstallLogPath(run.InstallFolder(), info.UninstallPrefix);
  try {
    const std::optional<Buffer> log = uninstall::ReadInstallLog(path);
    if (log) {
      if (!RegistrationMarkedIncomplete(run, info.SetupShortName) ||
          !InstallLogMatches(run, info.SetupShortName, *log))
        return;
      // What the interrupted run wrote is this run's to finish, and its uninstaller's to remove.
      uninstall::TUninstallList interrupted;
      interrupted.DecodeLog(*log, path);
      Merge(run.UninstallList, interrupted);
    }
  } catch (const std::exception&) {
    return;  // a log that cannot be read is left for the script and the end of the run
  }
  state.Active = true;
}

void KeepRunningLogCurrent(TSetupRun& run) {
  const RunningLog& state = run.Log;
  if (state.Active && ListSize(run.UninstallList) != state.SavedSize &&
      platform::TickCount() - state.SavedAt >= kKeepCurrentEveryMs)
    Save(run);
}

void RecordGroupAhead(TSetupRun& run, archive::TPak& pak, const AnsiString& folder, std::uint16_t group) {
  RunningLog& state = run.Log;
  if (!state.Active) return;
  state.Ahead.Clear();
  // Each folder is looked up once: a file whose folder is not there is not
  // there either, so a new installation asks nothing about its files.
  std::map<AnsiString, bool> folderThere;
  const auto there = [&](const AnsiString& path) {
    const auto [at, added] = folderThere.try_emplace(path, false);
    if (added) at->second = platform::FolderExists(path);
    return at->second;
  };
  const AnsiString base = ExcludeTrailingSlash(folder);
  pak.ForEachInGroup(group, [&](int index) {
    const std::optional<AnsiString> path = EntryTargetPath(folder, pak.Entry(index)->Name);
    // What is there already is recorded once replaced.
    if (!path || (there(FolderOf(*path)) && platform::FileExists(*path))) return;
    state.Ahead.Files.push_back(CollapsePathVars(run, *path));  // made unique when merged
    // Its folders below the group's, outer first, as writing it creates them.
    for (std::size_t at = path->find('\\', base.size() + 1); at != AnsiString::npos;
         at = path->find('\\', at + 1)) {
      const AnsiString inner = path->substr(0, at);
      if (!there(inner) && !state.Ahead.HasFolder(inner)) state.Ahead.AddFolder(inner);
    }
  });
  if (state.Ahead.Files.empty()) return;
  // Writing the first file would create the folder: created now, the log can go into it first.
  ForceDirectoriesLogged(run, ExcludeTrailingSlash(folder));
  Save(run);
}

void EndRunningLog(TSetupRun& run) {
  RunningLog& state = run.Log;
  if (state.MarkedIncomplete) MarkRegistrationIncomplete(run, run.SetupInfoFile.Info.SetupShortName, false);
  state = RunningLog{};
}

}  // namespace qvp::engine
