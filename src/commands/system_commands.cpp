#include "commands/system_commands.h"

#include <optional>

#include "base/errors.h"
#include "commands/compiler.h"
#include "diagnostics/run_log.h"
#include "engine/folders.h"
#include "engine/installed_files.h"
#include "engine/path_vars.h"
#include "engine/per_user.h"
#include "engine/run_state.h"
#include "engine/script_registry.h"
#include "engine/shortcuts.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "uninstall/uninstall_list.h"

namespace qvp::commands {
namespace {

// A registry write the system refuses (or a key it would not make) ends the
// installation through its error log.
// The value is wide text: a language's own name survives whatever the system's code page.
void WriteValue(engine::TSetupRun& run, platform::RegRoot root, std::optional<platform::RegistryKey>& opened,
                const AnsiString& key, const AnsiString& name, const WideString& value) {
  run.Journal.BeforeRegistryValue(root, key, name);
  if (!opened || !opened->WriteText(name, value))
    throw Error("Cannot write the registry value \"" + name + "\" of " + key);
  diagnostics::RunLog(platform::AnsiToWide(AnsiString("Registry value written: ") +
                                           platform::RegRootDisplayName(static_cast<int>(root)) + "\\" + key +
                                           " \"" + name + "\" = \"") +
                      value + u"\"");
}

void WriteValue(engine::TSetupRun& run, platform::RegRoot root, std::optional<platform::RegistryKey>& opened,
                const AnsiString& key, const AnsiString& name, const AnsiString& value) {
  WriteValue(run, root, opened, key, name, platform::AnsiToWide(value));
}

void WriteDefault(engine::TSetupRun& run, const engine::RegistryPlace& place, const AnsiString& value) {
  std::optional<platform::RegistryKey> opened = engine::CreateKeyLogged(run, place);
  WriteValue(run, platform::RegRootFromName(place.Root), opened, place.Key, "", value);
}

}  // namespace

void TWriteRegStrCommand::SFXProcess(engine::TSetupRun& run, int lineIndex) {
  const archive::TCompLine* line = RunLine(run, lineIndex, 4);
  if (!line) return;
  const engine::RegistryPlace place = engine::ScriptRegistryPlace(run, line->Args[0], line->Args[1]);
  const platform::RegRoot root = platform::RegRootFromName(place.Root);
  std::optional<platform::RegistryKey> opened = engine::CreateKeyLogged(run, place);
  // A key the system would not make ends the run as any other refused write:
  // never a value recorded that was not written.
  WriteValue(run, root, opened, place.Key, line->Args[2], engine::ExpandPathVarsWide(run, line->Args[3]));
  run.UninstallList.AddRegistryEntry(
      uninstall::RegistryRecord(place.Root, place.Key, line->Args[2], line->Args[3]));
}

void TWriteRegStr_URLCommand::SFXProcess(engine::TSetupRun& run, int lineIndex) {
  const archive::TCompLine* line = RunLine(run, lineIndex, 3);
  if (!line) return;
  const AnsiString& protocol = line->Args[0];
  // The protocol's key: under HKCR, or the user's classes for a setup for one user.
  const engine::RegistryPlace place = engine::ScriptRegistryPlace(run, "HKCR", protocol);
  const AnsiString& protocolKey = place.Key;
  const platform::RegRoot root = platform::RegRootFromName(place.Root);
  {
    std::optional<platform::RegistryKey> opened = engine::CreateKeyLogged(run, place);
    WriteValue(run, root, opened, protocolKey, "", "URL:" + protocol + " Protocol");
    WriteValue(run, root, opened, protocolKey, "URL Protocol", "");
  }
  const AnsiString iconKey = protocolKey + "\\DefaultIcon\\";
  WriteDefault(run, {place.Root, iconKey}, engine::ExpandPathVars(run, line->Args[1]));
  const AnsiString commandKey = protocolKey + "\\shell\\open\\command\\";
  AnsiString command = "\"" + engine::ExpandPathVars(run, line->Args[2]) + "\"";
  for (std::size_t i = 3; i < line->Args.size(); ++i) command += " \"" + line->Args[i] + "\"";
  WriteDefault(run, {place.Root, commandKey}, command);

  uninstall::TUninstallList& list = run.UninstallList;
  list.AddRegistryEntry(uninstall::RegistryRecord(place.Root, protocolKey, "", ""));
  list.AddRegistryEntry(uninstall::RegistryRecord(place.Root, protocolKey, "URL Protocol", ""));
  list.AddRegistryEntry(uninstall::RegistryRecord(place.Root, iconKey, "", ""));
  list.AddRegistryEntry(uninstall::RegistryRecord(place.Root, commandKey, "", ""));
}

void TDeleteRegKeyCommand::CompileProcess(int lineIndex) {
  const archive::TCompLine* line = CompileLine(lineIndex, 2);
  if (!line) return;
  if (const auto problem = engine::ProductKeyProblem(line->Args[0], line->Args[1])) {
    Compiler().Error.Message = "deleteregkey " + line->Args[0] + " " + line->Args[1] + ": " + *problem;
    Compiler().Error.Line = lineIndex;
  }
}

void TDeleteRegKeyCommand::SFXProcess(engine::TSetupRun& run, int lineIndex) {
  const archive::TCompLine* line = RunLine(run, lineIndex, 2);
  if (!line) return;
  // Checked again: the builder may be older than the rule.
  if (const auto problem = engine::ProductKeyProblem(line->Args[0], line->Args[1]))
    throw Error("Cannot remove the registry key " + line->Args[1] + ": " + *problem);
  const engine::RegistryPlace place = engine::ScriptRegistryPlace(run, line->Args[0], line->Args[1]);
  const platform::RegRoot root = platform::RegRootFromName(place.Root);
  const AnsiString named = AnsiString(platform::RegRootName(root)) + "\\" + place.Key;
  if (!platform::RegistryKeyExists(root, place.Key)) return;
  run.Journal.BeforeRegistryTree(root, place.Key);
  if (!platform::DeleteRegistryKey(root, place.Key)) throw Error("Cannot remove the registry key " + named);
  diagnostics::RunLog("Registry key removed: " + named);
}

void TCreateDirectoryCommand::SFXProcess(engine::TSetupRun& run, int lineIndex) {
  const archive::TCompLine* line = RunLine(run, lineIndex, 1);
  if (!line) return;
  const AnsiString folder = engine::ExpandPathVars(run, line->Args[0]);
  engine::ForceDirectoriesLogged(run, folder);
  run.UninstallList.AddFolder(folder);  // also when it was there before
}

void TRMDirCommand::SFXProcess(engine::TSetupRun& run, int lineIndex) {
  const archive::TCompLine* line = RunLine(run, lineIndex, 2);
  if (!line) return;
  const AnsiString folder = engine::ExpandPathVars(run, line->Args[0]);
  // A folder reached through a link planted in the installation folder could be anyone's.
  const AnsiString& installFolder = run.InstallFolder();
  if (uninstall::PassesThroughLink(folder, installFolder)) {
    run.Channel().Tell("The folder is reached through a link and was not removed:\r" + folder, "Error");
    return;
  }
  // Kept aside whole until the run has ended well, when it can be.
  if (run.Journal.MoveAside(folder)) {
    diagnostics::RunLog("Folder removed: " + folder);
    return;
  }
  const std::vector<AnsiString> leftBehind = engine::DeleteFolderTree(folder, installFolder);
  for (const AnsiString& path : leftBehind) diagnostics::RunLog("Error: cannot remove " + path);
  if (leftBehind.empty()) diagnostics::RunLog("Folder removed: " + folder);
}

void TCreateShortCutCommand::SFXProcess(engine::TSetupRun& run, int lineIndex) {
  const archive::TCompLine* line = RunLine(run, lineIndex, 3);
  if (!line) return;
  const AnsiString link = engine::ExpandPathVars(run, line->Args[0]);
  const AnsiString target = engine::ExpandPathVars(run, line->Args[1]);
  const AnsiString parameters = engine::ExpandPathVars(run, line->Args[2]);
  const AnsiString icon = line->ArgCount >= 4 ? engine::ExpandPathVars(run, line->Args[3]) : target;
  if (!engine::CreateShortcut(run, link, target, parameters, icon)) {
    diagnostics::RunLog("Error: cannot create the shortcut " + link + ": " +
                        platform::LastSystemErrorMessage());
    return;  // the uninstaller must not remove a file this run did not write
  }
  engine::LogInstalledFile(run, link);
  diagnostics::RunLog("Shortcut created: " + link + " to " + target +
                      (parameters.empty() ? "" : " " + parameters));
}

}  // namespace qvp::commands
