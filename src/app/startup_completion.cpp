// The second half of start-up: install mode (compiled script, command table,
// space figures, file-name check, languages, installation folder) or
// uninstall mode (the install log), then the run itself. Until the wizard
// exists, and always when unattended, the installation or uninstallation
// runs straight away.
#include <string>

#include "app/file_name_check.h"
#include "app/language_loader.h"
#include "app/placeholders.h"
#include "app/startup.h"
#include "archive/process_objects.h"
#include "archive/product_info.h"
#include "base/format.h"
#include "base/text.h"
#include "commands/command.h"
#include "commands/group_table.h"
#include "engine/hooks.h"
#include "engine/path_vars.h"
#include "engine/run_state.h"
#include "engine/setup_thread.h"
#include "engine/system_helpers.h"
#include "engine/uninstaller.h"
#include "platform/dialogs.h"
#include "platform/file.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "ui/languages.h"
#include "uninstall/uninstall_list.h"

namespace qvp::app {
namespace {

bool HasInstallDirRegKeys(const archive::TSetupInfo& info) {
  for (const archive::TREGKEY& key : info.InstallDirRegKey)
    if (!key.Key.empty()) return true;
  return false;
}

AnsiString ReadInstallDirFromRegistry(const archive::TSetupInfo& info) {
  platform::Registry registry;
  for (const archive::TREGKEY& key : info.InstallDirRegKey) {
    if (key.Key.empty() || key.HKEY > 4) continue;
    registry.SetRoot(static_cast<platform::RegRoot>(key.HKEY));
    if (!registry.OpenKeyReadOnly(key.Path)) continue;
    const AnsiString folder = registry.ReadString(key.Key);  // another type raises
    registry.CloseKey();
    if (!folder.empty()) return folder;
  }
  return {};
}

int RunInstallation(StartupState& state) {
  archive::TSetupInfo& info = archive::SetupInfoFile().Info;
  info.InstallDir = engine::ExpandPathVars(info.InstallDir);
  engine::EngineValues& values = engine::Values();
  const auto free =
      info.InstallDir.size() >= 3 ? platform::FreeDiskSpace(info.InstallDir.substr(0, 3)) : std::nullopt;
  if (free) {
    values.SpaceAvailable = *free;
    values.SpaceAvailableText = FormatSize(*free);
    if (state.Line.Unattended && *free < values.SpaceNeeded)
      return ReportStartupFailure(
          state,
          "Error: Not enough free space on the target drive. Required: " + FormatSize(values.SpaceNeeded) +
              ", available: " + values.SpaceAvailableText,
          "Error");
  }
  uninstall::UninstallList().AddFolder(info.InstallDir);  // recorded first, removed last
  {
    engine::TSetupThread worker([](std::int32_t command, std::int32_t lineIndex) {
      commands::TCommandList& table = commands::CommandList();
      if (command <= table.Count()) table.At(command - 1).SFXProcess(lineIndex);
    });
    worker.RunAndWait(nullptr);
  }
  if (!state.Line.Unattended) return kExitDone;
  if (engine::ArchiveFailed) return kExitStartupError;
  return engine::SetupFailed ? kExitScriptFailed : kExitDone;
}

// The removal of everything the install log names, with a status line per
// item (text 19: items of a list of up to a hundred each, larger lists by the
// percent). False when entries were refused (and reported).
bool RemoveLoggedItems() {
  const uninstall::TUninstallList& list = uninstall::UninstallList();
  const auto files = static_cast<std::uint32_t>(list.Files.size());
  const auto folders = static_cast<std::uint32_t>(list.Folders.size());
  const auto values = static_cast<std::uint32_t>(list.RegistryEntries.size());
  engine::SetStatusText(u"Status: 0 of " + platform::AnsiToWide(std::to_string(files + folders + values)) +
                        u" items remaining");
  auto progress = [](const WideString& name, std::uint32_t total, std::uint32_t offset) {
    return [name, total, offset](std::uint32_t k) {
      if (static_cast<std::uint64_t>(k) * 100 / total == 0) return;
      engine::SetStatusText(engine::FormatUninstallProgress(name, k, total));
      engine::SetProgressPosition(offset + k);
    };
  };
  std::vector<AnsiString> refused = engine::RemoveLoggedFiles(progress(u"", files, 0));
  const std::vector<AnsiString> folderRefused =
      list.RemoveFolders(archive::SetupInfoFile().Info.InstallDir,
                         progress(ui::Languages().GetText(ui::kTextFolders), folders, files));
  refused.insert(refused.end(), folderRefused.begin(), folderRefused.end());
  list.RemoveRegistryValues(
      progress(ui::Languages().GetText(ui::kTextRegistryValues), values, files + folders));
  if (!refused.empty()) {
    AnsiString text =
        "These entries of the install log were left alone: they do not name a full path, or they lead "
        "through a link that was put into the installation folder:";
    for (std::size_t i = 0; i < refused.size() && i < 20; ++i) text += "\r" + refused[i];
    if (refused.size() > 20) text += "\r... and " + std::to_string(refused.size() - 20) + " more";
    text += "\rThe install log, the uninstaller and its registration are kept.";
    ShowReport(text, "Warning");
    return false;
  }
  return true;
}

int RunUninstallation(const StartupState& state) {
  // What was refused stays on record, so that it can be looked into and the uninstallation run again.
  if (!RemoveLoggedItems()) return state.Line.Unattended ? kExitScriptFailed : kExitDone;
  const archive::TSetupInfo& info = archive::SetupInfoFile().Info;
  platform::Registry registry;
  registry.SetRoot(platform::RegRoot::LocalMachine);
  const AnsiString key = engine::UninstallKeyPath(info.SetupShortName);
  if (registry.OpenKey(key, false)) {
    registry.CloseKey();
    registry.DeleteKey(key);
  }
  platform::RemoveFile(uninstall::InstallLogPath(info.InstallDir, info.UninstallPrefix));
  // The uninstaller and then its folder go once this program has ended: the finaliser's work.
  engine::RunFinaliser(*archive::SetupArchive());
  return kExitDone;
}

}  // namespace

int CompleteStartup(StartupState& state) {
  archive::TSetupInfo& info = archive::SetupInfoFile().Info;
  archive::TPak& pak = *archive::SetupArchive();
  engine::EngineValues& values = engine::Values();
  values.CDDrive = state.CDDrive;
  const bool uninstalling = info.UninstallMode == 1;

  if (info.MakeUninstaller == 1 || uninstalling) {
    if (!engine::IsValidShortName(info.SetupShortName))
      return ReportStartupFailure(
          state, "Error: the setup has no valid short name to register its uninstaller under", "Setup Error");
  }
  if (uninstalling) {
    // Read once: the bytes that are checked are the bytes that are used.
    const AnsiString logPath = uninstall::InstallLogPath(info.InstallDir, info.UninstallPrefix);
    const std::optional<Buffer> log = uninstall::ReadInstallLog(logPath);
    if (!log) return ReportStartupFailure(state, "Error: install log is missing", "Setup Error");
    if (!engine::InstallLogMatches(info.SetupShortName, *log))
      return ReportStartupFailure(
          state,
          "Error: the install log has been changed since the installation; nothing was "
          "removed.\rRemove the program's files by hand or install it again and then "
          "uninstall it.",
          "Setup Error");
    uninstall::UninstallList().DecodeLog(*log, logPath);
    values.SpaceRequired = values.SpaceNeeded = 0;
  } else {
    std::uint32_t size = 0;
    std::optional<Buffer> lines = pak.ExtractByName("CompiledLines", 0, size);
    if (!lines)
      return ReportStartupFailure(state, "Error: Compiled Lines Missing. Setup is corrupt",
                                  "Verification Error");
    archive::CompiledLines().LoadCompiledLines(lines->data(), static_cast<std::uint32_t>(lines->size()));
    if (const std::optional<Buffer> product = pak.ExtractByName(archive::kProductInfoEntry, 0, size))
      archive::ProductInfo() = archive::DecodeProductInfo(*product);
    commands::RegisterCommands(commands::CommandList());
    const std::vector<bool> groupPacked =
        commands::BuildGroupTable(archive::CompiledLines(), commands::CommandList());
    values.SpaceNeeded = commands::ComputeSpaceRequired(pak, groupPacked);
    values.SpaceRequired = static_cast<std::uint32_t>(values.SpaceNeeded);
  }
  values.SpaceRequiredText = FormatSize(values.SpaceRequired);
  engine::LoadSpecialFolders();

  if (!uninstalling && !state.ExternalArchive) {
    const AnsiString expected = platform::AnsiLowerCase(FileNamePart(info.SetupExeName));
    const AnsiString found = FileNamePart(state.ExecutablePath);
    if (!SameSetupFileName(platform::AnsiLowerCase(found), expected))
      return ReportStartupFailure(state,
                                  "Error: Setup`s filename has been renamed\r\rExpected: \r" +
                                      info.SetupExeName + "\r\r" + "Found: " + "\r" + found,
                                  "Error");
  }

  LoadArchiveLanguages(pak, ui::Languages(), state.SystemLanguage);
  RegisterPlaceholders();

  if (!uninstalling) {
    if (HasInstallDirRegKeys(info)) {
      const AnsiString found = ReadInstallDirFromRegistry(info);
      if (!found.empty()) info.InstallDir = found;
    }
    if (state.Line.InstallDir)
      info.InstallDir = InstallDirFromSwitch(*state.Line.InstallDir);  // the user's choice wins
    if (info.InstallDir.empty())
      return ReportStartupFailure(state, "Error: Registry Key Not Found. Please Install Software", "Error");
  }
  if (state.VerifyFailed) return kExitStartupError;
  return uninstalling ? RunUninstallation(state) : RunInstallation(state);
}

}  // namespace qvp::app
