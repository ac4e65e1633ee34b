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

struct RunningLog {
  bool active = false;
  bool uninstallerWritten = false;
  std::uint32_t savedAt = 0;
  std::size_t savedSize = 0;        // the list's length at the last save
  uninstall::TUninstallList ahead;  // files about to be written, and their folders
};

RunningLog& State() {
  static RunningLog state;
  return state;
}

std::size_t ListSize(const uninstall::TUninstallList& list) {
  return list.Files.size() + list.RegistryEntries.size() + list.Folders.size();
}

// Adds what from holds and to does not (files and registry values once, folders as they come).
void Merge(uninstall::TUninstallList& to, const uninstall::TUninstallList& from) {
  for (const AnsiString& file : from.Files) to.AddFile(file);
  for (const AnsiString& record : from.RegistryEntries) to.AddRegistryEntry(record);
  to.Folders.insert(to.Folders.end(), from.Folders.begin(), from.Folders.end());
}

// Writes the in-between log, and the first time the uninstaller that reads it.
void Save() {
  RunningLog& state = State();
  archive::TSetupInfo& info = engine::Run().SetupInfoFile.Info;
  if (!state.active || !platform::FolderExists(Run().InstallFolder())) return;
  const uninstall::TUninstallList& list = engine::Run().UninstallList;
  uninstall::TUninstallList written = list;
  Merge(written, state.ahead);
  try {
    const Buffer log = written.EncodeLog();
    if (!written.SaveLog(Run().InstallFolder(), info.UninstallPrefix)) return;
    const AnsiString digest = Sha256Hex(log.data(), log.size());
    if (!state.uninstallerWritten) {
      archive::TPak* setup = engine::Run().SetupArchive.get();
      if (!setup) return;
      // The uninstaller is written again at the end; until then the running setup stays one.
      const std::int32_t mode = info.UninstallMode;
      WriteUninstaller(*setup, digest);
      info.UninstallMode = mode;
      MarkRegistrationIncomplete(info.SetupShortName, true);
      state.uninstallerWritten = true;
    } else {
      UpdateRegisteredLogDigest(info.SetupShortName, log);
    }
  } catch (const std::exception& e) {
    // The end of the run writes the log again, and says so if it cannot.
    diagnostics::RunLog(AnsiString("Error: the install log could not be kept current: ") + e.what());
  }
  state.savedAt = platform::TickCount();
  state.savedSize = ListSize(list);
}

}  // namespace

void BeginRunningLog() {
  RunningLog& state = State();
  state = RunningLog{};
  const archive::TSetupInfo& info = engine::Run().SetupInfoFile.Info;
  if (info.MakeUninstaller != 1 || !IsValidShortName(info.SetupShortName)) return;
  const AnsiString path = uninstall::InstallLogPath(Run().InstallFolder(), info.UninstallPrefix);
  try {
    const std::optional<Buffer> log = uninstall::ReadInstallLog(path);
    if (log) {
      if (!RegistrationMarkedIncomplete(info.SetupShortName) || !InstallLogMatches(info.SetupShortName, *log))
        return;
      // What the interrupted run wrote is this run's to finish, and its uninstaller's to remove.
      uninstall::TUninstallList interrupted;
      interrupted.DecodeLog(*log, path);
      Merge(engine::Run().UninstallList, interrupted);
    }
  } catch (const std::exception&) {
    return;  // a log that cannot be read is left for the script and the end of the run
  }
  state.active = true;
}

void KeepRunningLogCurrent() {
  const RunningLog& state = State();
  if (state.active && ListSize(engine::Run().UninstallList) != state.savedSize &&
      platform::TickCount() - state.savedAt >= kKeepCurrentEveryMs)
    Save();
}

void RecordGroupAhead(archive::TPak& pak, const AnsiString& folder, std::uint16_t group) {
  RunningLog& state = State();
  if (!state.active) return;
  state.ahead.Clear();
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
    state.ahead.Files.push_back(CollapsePathVars(*path));  // made unique when merged
    // Its folders below the group's, outer first, as writing it creates them.
    for (std::size_t at = path->find('\\', base.size() + 1); at != AnsiString::npos;
         at = path->find('\\', at + 1)) {
      const AnsiString inner = path->substr(0, at);
      if (!there(inner) && !state.ahead.HasFolder(inner)) state.ahead.AddFolder(inner);
    }
  });
  if (state.ahead.Files.empty()) return;
  // Writing the first file would create the folder: created now, the log can go into it first.
  ForceDirectoriesLogged(ExcludeTrailingSlash(folder));
  Save();
}

void EndRunningLog() {
  RunningLog& state = State();
  if (state.uninstallerWritten)
    MarkRegistrationIncomplete(engine::Run().SetupInfoFile.Info.SetupShortName, false);
  state = RunningLog{};
}

}  // namespace qvp::engine
