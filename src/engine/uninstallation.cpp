/*
 * Undoes an installation from its uninstall list, showing progress and writing each outcome to the
 * run log. RemoveLoggedItems takes files, then folders, then registry values, then the keys the
 * installation created, so that containers are tried after their contents. Its result decides
 * whether RemoveRegistrationAndLog may follow: once the log is gone, entries left behind could not
 * be found again.
 */
#include "engine/uninstallation.h"

#include <algorithm>
#include <string>

#include "base/text.h"
#include "diagnostics/run_log.h"
#include "engine/installed_files.h"
#include "engine/per_user.h"
#include "engine/progress.h"
#include "engine/registration.h"
#include "engine/run_state.h"
#include "engine/uninstaller.h"
#include "platform/file.h"
#include "platform/system.h"
#include "texts/languages.h"
#include "uninstall/uninstall_list.h"

namespace qvp::engine {
namespace {

// Each folder once, as the removal left it.
void LogRemovedFolders(const TSetupRun& run, const std::vector<AnsiString>& refused) {
  // The folder lookups below serve the log alone, so they are skipped when nothing is logged.
  if (!diagnostics::RunLogging()) return;
  const uninstall::TUninstallList& list = run.UninstallList;
  const AnsiString& installDir = run.InstallFolder();
  std::vector<AnsiString> seen;
  // Backwards, so folders recorded outer first are reported inner first.
  for (auto it = list.Folders.rbegin(); it != list.Folders.rend(); ++it) {
    // InstallFolder() has no closing backslash, so trimming lets the comparison with it match, and
    // lets two spellings of a folder count as one.
    const AnsiString folder = ExcludeTrailingSlash(*it);
    if (std::find(seen.begin(), seen.end(), folder) != seen.end()) continue;
    seen.push_back(folder);
    // Tested before existence, as a refused folder that is still there would otherwise be reported
    // as not empty. The entry is compared as the list spells it, not trimmed.
    if (std::find(refused.begin(), refused.end(), *it) != refused.end())
      diagnostics::RunLog("Left alone (not a full path, or reached through a link): " + folder);
    else if (!platform::FolderExists(folder))
      diagnostics::RunLog("Folder removed: " + folder);
    else if (folder == installDir)
      diagnostics::RunLog("Folder left to the finaliser, which removes it with the uninstaller: " + folder);
    else
      diagnostics::RunLog("Folder kept, not empty: " + folder);
  }
}

}  // namespace

// The removal of everything the install log names, with a status line per
// item (text 19: items of a list of up to a hundred each, larger lists by the
// percent). False when entries were refused (and reported).
bool RemoveLoggedItems(TSetupRun& run) {
  const uninstall::TUninstallList& list = run.UninstallList;
  const auto files = static_cast<std::uint32_t>(list.Files.size());
  const auto folders = static_cast<std::uint32_t>(list.Folders.size());
  const auto values = static_cast<std::uint32_t>(list.RegistryEntries.size());
  SetStatusText(run, RemovalStartStatus(files + folders + values));
  // Makes the callback for one list. The offset puts the three lists on one gauge: with 10 files,
  // 4 folders and 6 values, the third value stands at 10 + 4 + 3 = 17. Name, total and offset are
  // captured by value because the callback outlives this call.
  auto progress = [&run](const WideString& name, std::uint32_t total, std::uint32_t offset) {
    return [&run, name, total, offset](std::uint32_t k) {
      // Widened to 64 bits because k * 100 no longer fits 32 bits once k exceeds 42,949,672.
      if (static_cast<std::uint64_t>(k) * 100 / total == 0) return;
      SetStatusText(run, FormatUninstallProgress(run.Languages, name, k, total));
      SetProgressPosition(run, offset + k);
    };
  };
  std::vector<AnsiString> refused = RemoveLoggedFiles(run, progress(u"", files, 0));
  const std::vector<AnsiString> folderRefused = list.RemoveFolders(
      run.InstallFolder(), progress(run.Languages.GetText(texts::kTextFolders), folders, files));
  // Joined for the warning and the result, while folderRefused stays separate for the folder
  // report.
  refused.insert(refused.end(), folderRefused.begin(), folderRefused.end());
  LogRemovedFolders(run, folderRefused);
  list.RemoveRegistryValues(
      progress(run.Languages.GetText(texts::kTextRegistryValues), values, files + folders));
  for (const AnsiString& record : list.RegistryEntries) {
    const auto fields = uninstall::SplitRegistryRecord(record);
    diagnostics::RunLog(AnsiString("Registry value removed: ") +
                        platform::RegRootName(platform::RegRootFromName(fields[0])) + "\\" + fields[1] +
                        " \"" + fields[2] + "\"");
  }
  // The keys the installation made go once nothing is left in them: what
  // another program or the user put there since keeps them.
  for (const AnsiString& kept : list.RemoveCreatedKeys())
    diagnostics::RunLog("Registry key kept, not empty: " + kept);
  // Only refused entries make the removal fail; folders and keys kept because they are not empty
  // do not.
  if (!refused.empty()) {
    AnsiString text =
        "These entries of the install log were left alone: they do not name a full path, or they lead "
        "through a link that was put into the installation folder:";
    // Keeps the message short: 23 refused entries show 20 and "... and 3 more".
    for (std::size_t i = 0; i < refused.size() && i < 20; ++i) text += "\r" + refused[i];
    if (refused.size() > 20) text += "\r... and " + std::to_string(refused.size() - 20) + " more";
    text += "\rThe install log, the uninstaller and its registration are kept.";
    run.Channel().Tell(text, "Warning");
    return false;
  }
  return true;
}

// Call only after RemoveLoggedItems returned true, since its warning promises that the log and
// registration are kept. The log's path is built from the install folder and the uninstall prefix,
// so both must still be those of the installation.
void RemoveRegistrationAndLog(const TSetupRun& run) {
  const archive::TSetupInfo& info = run.SetupInfoFile.Info;
  RemoveRegistration(run, info.SetupShortName);
  const AnsiString log = uninstall::InstallLogPath(run.InstallFolder(), info.UninstallPrefix);
  if (platform::RemoveFile(log)) diagnostics::RunLog("Install log removed: " + log);
}

}  // namespace qvp::engine
