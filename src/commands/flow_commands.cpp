#include "commands/flow_commands.h"

#include "base/errors.h"
#include "base/text.h"
#include "commands/compiler.h"
#include "diagnostics/run_log.h"
#include "engine/cd_drive.h"
#include "engine/path_vars.h"
#include "engine/progress.h"
#include "engine/run_state.h"
#include "platform/dialogs.h"
#include "platform/file.h"
#include "platform/shell.h"
#include "platform/system.h"
#include "texts/languages.h"

namespace qvp::commands {
namespace {

// A jump target as written: "0" means no jump, anything else is a label (or a line number).
AnsiString ResolveTarget(const AnsiString& target, int lineIndex) {
  // No jump has to be negative, because the file test at installation takes 0 as a line to jump
  // to.
  return target == "0" ? AnsiString("-1") : ResolveLabel(target, lineIndex);
}

}  // namespace

void TGotoCommand::CompileProcess(int lineIndex) {
  archive::TCompLine* line = CompileLine(lineIndex, 1);
  if (!line || line->Command != 1) return;
  // Here "0" goes to ResolveLabel like any other target; the no-jump form belongs to the
  // conditional commands.
  line->Args[0] = ResolveLabel(line->Args[0], line->LineIndex);
}

// Only the two targets are resolved now. The path keeps its variables until installation, since it
// is the target machine that gets searched.
void TIfFileExistsCommand::CompileProcess(int lineIndex) {
  archive::TCompLine* line = CompileLine(lineIndex, 3);
  if (!line) return;
  line->Args[1] = ResolveTarget(line->Args[1], line->LineIndex);
  line->Args[2] = ResolveTarget(line->Args[2], line->LineIndex);
}

void TMessageBoxCommand::CompileProcess(int lineIndex) {
  archive::TCompLine* line = CompileLine(lineIndex, 4);
  if (!line) return;
  line->Args[2] = ResolveTarget(line->Args[2], line->LineIndex);
  line->Args[3] = ResolveTarget(line->Args[3], line->LineIndex);
}

}  // namespace qvp::commands

namespace qvp::commands {

void TGotoCommand::SFXProcess(engine::TSetupRun& run, int lineIndex) {
  const archive::TCompLine* line = RunLine(run, lineIndex, 1);
  if (!line) return;
  const int target = TextToIndex(line->Args[0]);
  if (target >= 0) run.CurrentLine = target;
}

void TIfFileExistsCommand::SFXProcess(engine::TSetupRun& run, int lineIndex) {
  const archive::TCompLine* line = RunLine(run, lineIndex, 3);
  if (!line) return;
  int target = TextToIndex(line->Args[1]);
  const int otherwise = TextToIndex(line->Args[2]);
  const AnsiString path = engine::ExpandPathVars(run, engine::ScanCDDrives(line->Args[0]));
  if (!platform::FileExists(path)) target = otherwise;  // a folder is no file
  if (target >= 0) run.CurrentLine = target;
}

void TMessageBoxCommand::SFXProcess(engine::TSetupRun& run, int lineIndex) {
  const archive::TCompLine* line = RunLine(run, lineIndex, 4);
  if (!line) return;
  const int afterOk = TextToIndex(line->Args[2]);
  const int afterCancel = TextToIndex(line->Args[3]);
  const bool ok = run.Channel().AskOkCancel(engine::ExpandPathVars(run, line->Args[0]),
                                            engine::ExpandPathVars(run, line->Args[1]));
  // The thread adds one before the next step, so the line after the label runs next.
  if (ok) {
    if (afterOk > 0) run.CurrentLine = afterOk - 1;
  } else if (afterCancel > 0) {
    run.CurrentLine = afterCancel - 1;
  }
}

void TMessageCommand::SFXProcess(engine::TSetupRun& run, int lineIndex) {
  const archive::TCompLine* line = RunLine(run, lineIndex, 1);
  if (!line) return;
  engine::SetStatusText(run, run.Languages.ResolveTokens(platform::AnsiToWide(line->Args[0])));
}

void TFailureCommand::SFXProcess(engine::TSetupRun& run, int) {
  engine::SetFinishText(run, run.Languages.GetText(texts::kTextFailure), true);
  run.SetupFailed = true;
  diagnostics::RunLog("The script stopped the installation as failed");
}

void TExecuteCommand::SFXProcess(engine::TSetupRun& run, int lineIndex) {
  archive::TCompLine* line = RunLine(run, lineIndex, 1);
  if (!line) return;
  line->Args[0] = engine::ExpandPathVars(run, line->Args[0]);
  if (line->ArgCount > 1) line->Args[1] = engine::ExpandPathVars(run, line->Args[1]);
  const std::unique_ptr<platform::StartedProgram> program =
      platform::StartProgram(line->Args[0], line->ArgCount > 1 ? &line->Args[1] : nullptr);
  const AnsiString described = line->Args[0] + (line->ArgCount > 1 ? " " + line->Args[1] : AnsiString());
  if (!program) {
    diagnostics::RunLog("Error: cannot start " + described + ": " + platform::LastSystemErrorMessage());
    return;
  }
  diagnostics::RunLog("Program started: " + described);
  if (!program->HasProcess()) return;
  // Waiting on the process itself: a program whose exit code is 259 still ends the wait.
  bool ended = false;
  while (!(ended = program->WaitFor(1)) && !run.SetupFailed && !run.ApplicationTerminating) {
  }
  diagnostics::RunLog((ended ? "Program ended: " : "Stopped waiting for: ") + line->Args[0]);
}

}  // namespace qvp::commands
