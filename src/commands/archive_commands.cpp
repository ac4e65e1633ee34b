#include "commands/archive_commands.h"

#include "commands/compiler.h"
#include "commands/file_commands.h"
#include "uninstall/scrambler.h"

namespace qvp::commands {

void TQVPUpdateCommand::CompileProcess(int lineIndex) {
  archive::TCompLine* line = CompileLine(lineIndex, 3);
  if (!line) return;
  const std::uint16_t group = AppendGroupNumber(*line);
  Compiler().Files.AddSourcePath(line->Args[0], group, line->Args[2]);
  // The password travels scrambled, not in the clear.
  line->Args[1] = uninstall::ScrambleText(uninstall::ArchiveCommandKey(), line->Args[1]);
}

void TQVPOfficialCommand::CompileProcess(int lineIndex) {
  archive::TCompLine* line = CompileLine(lineIndex, 3);
  if (!line) return;
  line->Args[1] = uninstall::ScrambleText(uninstall::ArchiveCommandKey(), line->Args[1]);
}

}  // namespace qvp::commands
