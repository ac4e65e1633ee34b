#include "commands/flow_commands.h"

#include "commands/compiler.h"

namespace qvp::commands {
namespace {

// A jump target as written: "0" means no jump, anything else is a label (or a line number).
AnsiString ResolveTarget(const AnsiString& target, int lineIndex) {
  return target == "0" ? AnsiString("-1") : ResolveLabel(target, lineIndex);
}

}  // namespace

void TGotoCommand::CompileProcess(int lineIndex) {
  archive::TCompLine* line = CompileLine(lineIndex, 1);
  if (!line || line->Command != 1) return;
  line->Args[0] = ResolveLabel(line->Args[0], line->LineIndex);
}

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
