#include "commands/file_commands.h"

#include <string>

#include "base/errors.h"
#include "base/text.h"
#include "commands/compiler.h"
#include "diagnostics/run_log.h"
#include "engine/cd_drive.h"
#include "engine/extraction.h"
#include "engine/folders.h"
#include "engine/installed_files.h"
#include "engine/path_vars.h"
#include "engine/per_user.h"
#include "engine/progress.h"
#include "engine/run_state.h"
#include "platform/dialogs.h"
#include "platform/file.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "texts/languages.h"
#include "uninstall/uninstall_list.h"

namespace qvp::commands {

// The counter is raised before use, so counting from zero gives 1 first and leaves 0 for files
// that no line owns. A line with a source and a subfolder that becomes group 7 ends with three
// arguments, "7" being the last. ArgCount has to follow Args, because TFileCommand::SFXProcess
// tells the forms of the line apart by it.
std::uint16_t AppendGroupNumber(archive::TCompLine& line) {
  const std::uint16_t group = ++Compiler().Files.GroupCounter;
  line.Args.push_back(std::to_string(group));
  line.ArgCount = static_cast<std::int32_t>(line.Args.size());
  return group;
}

void TFileCommand::CompileProcess(int lineIndex) {
  archive::TCompLine* line = CompileLine(lineIndex, 1);
  if (!line) return;
  // The setup knows three forms; any other would build and then install nothing.
  if (const std::size_t given = line->Args.size(); given != 1 && given != 2 && given != 7) {
    Compiler().Error.Message =
        "\"file\" takes 1, 2 or 7 arguments (" + AnsiString(Usage()) + "), not " + std::to_string(given);
    Compiler().Error.Line = lineIndex;
    return;
  }
  const std::uint16_t group = AppendGroupNumber(*line);
  Compiler().Files.AddSourcePath(line->Args[0], group, "");
}

}  // namespace qvp::commands

namespace qvp::commands {
namespace {

// Accepts 0 to 65535. Anything else, such as "65536" or a word, throws instead of being cut down
// to 16 bits and naming another group.
std::uint16_t GroupNumber(const AnsiString& text) {
  const auto value = ParseInteger(WideString(text.begin(), text.end()));
  if (!value || *value < 0 || *value > 0xFFFF)
    throw ConversionError("'" + text + "' is not a valid group number");
  return static_cast<std::uint16_t>(*value);
}

// The registry condition of the conditional form: root, key, value name, expected text, match flag.
bool ConditionHolds(const engine::TSetupRun& run, const archive::TCompLine& line) {
  bool matched = false;
  const std::vector<engine::RegistryPlace> places =
      engine::ScriptRegistryReadPlaces(run, line.Args[2], line.Args[3]);
  for (const engine::RegistryPlace& place : places) {
    // The last place is opened as the command always has (made when missing); one before it only when there.
    const auto key = platform::RegistryKey::Open(
        platform::RegRootFromName(place.Root), place.Key,
        &place == &places.back() ? platform::KeyAccess::Create : platform::KeyAccess::Read);
    if (!key) continue;
    matched = key->ReadString(line.Args[4]) == line.Args[5];
    break;
  }
  const AnsiString flag = AsciiLowerCase(line.Args[6]);
  const bool wantMismatch = flag == "0" || flag == "false" || flag == "f";
  return wantMismatch ? !matched : matched;
}

}  // namespace

void TFileCommand::SFXProcess(engine::TSetupRun& run, int lineIndex) {
  try {
    ExtractLine(run, lineIndex);
  } catch (const engine::DamagedSetupError& e) {
    // The setup's own file is broken (a bad download, a bad disc): told as
    // such, the run ends as an archive failure, not as an unexpected error.
    run.Channel().Tell(AnsiString(e.what()) +
                           ".\r\rNothing more is installed. Download the setup (or copy it from its disc) "
                           "again.",
                       "Error");
    engine::SetFinishText(run, run.Languages.GetText(texts::kTextFailure), true);
    run.ArchiveFailed = true;
    run.SetupFailed = true;
  }
}

void TFileCommand::ExtractLine(engine::TSetupRun& run, int lineIndex) {
  const archive::TCompLine* line = RunLine(run, lineIndex, 1);
  archive::TPak* pak = run.SetupArchive.get();
  if (!line || !pak) return;
  switch (line->ArgCount) {
    case 1:
    case 2:
      engine::ExtractGroup(run, *pak, run.InstallFolder(), GroupNumber(line->Args.back()));
      break;
    case 8:
      if (!ConditionHolds(run, *line)) break;
      [[fallthrough]];
    case 3:
      engine::ExtractGroup(run, *pak, run.InstallFolderWithSlash() + IncludeTrailingSlash(line->Args[1]),
                           GroupNumber(line->Args.back()));
      break;
    default:
      run.Channel().Tell("TFileCommand.SFXProcess - Param Count Invalid!!!", "Error");
      break;
  }
}

void TCopyFileCommand::SFXProcess(engine::TSetupRun& run, int lineIndex) {
  const archive::TCompLine* line = RunLine(run, lineIndex, 2);
  if (!line) return;
  const AnsiString source = engine::ExpandPathVars(run, engine::ScanCDDrives(line->Args[0]));
  const AnsiString target = engine::ExpandPathVars(run, line->Args[1]);
  engine::SetStatusText(run, ReplaceAll(run.Languages.GetText(texts::kTextCopyingFile), u"<%FILENAME%>",
                                        platform::AnsiToWide(FileNamePart(source))));
  // Never copied through a link someone left on the way or at the name.
  if (!engine::ClearWayForFile(run, target)) {
    diagnostics::RunLog("Error: cannot copy " + source + " to " + target + ": a link stands in the way");
    return;
  }
  if (!platform::CopyFileOver(source, target)) {
    diagnostics::RunLog("Error: cannot copy " + source + " to " + target + ": " +
                        platform::LastSystemErrorMessage());
    return;  // the uninstaller must not remove a file this run did not write
  }
  engine::LogInstalledFile(run, target);
  diagnostics::RunLog("File copied: " + source + " to " + target);
}

void TDeleteCommand::SFXProcess(engine::TSetupRun& run, int lineIndex) {
  archive::TCompLine* line = RunLine(run, lineIndex, 1);
  if (!line) return;
  line->Args[0] = engine::ExpandPathVars(run, line->Args[0]);
  if (!platform::FileExists(line->Args[0])) return;
  // Kept aside until the run has ended well; deleted then.
  if (run.Journal.MoveAside(line->Args[0]) || platform::RemoveFile(line->Args[0]))
    diagnostics::RunLog("File deleted: " + line->Args[0]);
  else
    diagnostics::RunLog("Error: cannot delete " + line->Args[0] + ": " + platform::LastSystemErrorMessage());
}

void TRenameCommand::SFXProcess(engine::TSetupRun& run, int lineIndex) {
  archive::TCompLine* line = RunLine(run, lineIndex, 2);
  if (!line) return;
  line->Args[0] = engine::ExpandPathVars(run, line->Args[0]);
  line->Args[1] = engine::ExpandPathVars(run, line->Args[1]);
  if (!platform::FileExists(line->Args[0])) return;
  if (!platform::MoveFileTo(line->Args[0], line->Args[1])) {
    diagnostics::RunLog("Error: cannot rename " + line->Args[0] + " to " + line->Args[1] + ": " +
                        platform::LastSystemErrorMessage());
    return;
  }
  run.Journal.Renamed(line->Args[0], line->Args[1]);
  diagnostics::RunLog("File renamed: " + line->Args[0] + " to " + line->Args[1]);
  // A file this installation put there keeps being removed by its uninstaller under the new name.
  if (engine::IsRecordedFile(run, line->Args[0])) engine::LogInstalledFile(run, line->Args[1]);
}

}  // namespace qvp::commands
