#include "commands/archive_commands.h"

#include "base/codepage.h"
#include "commands/compiler.h"
#include "commands/file_commands.h"
#include "gamearchive/format.h"
#include "uninstall/scrambler.h"

namespace qvp::commands {

void TQVPUpdateCommand::CompileProcess(int lineIndex) {
  archive::TCompLine* line = CompileLine(lineIndex, 3);
  if (!line) return;
  // The trailer keeps a longer password where no reader finds it again: the
  // archive would then read as corrupted.
  if (line->Args[1].size() > gamearchive::kMaxTrailerPassword) {
    Compiler().Error.Message = "The archive password is longer than " +
                               std::to_string(gamearchive::kMaxTrailerPassword) + " characters";
    Compiler().Error.Line = lineIndex;
    return;
  }
  const std::uint16_t group = AppendGroupNumber(*line);
  Compiler().Files.AddSourcePath(line->Args[0], group, line->Args[2]);
  // A record keeps 127 characters of a name: two names that agree that far would become one entry.
  StoredNameRule rule;
  rule.Key = [](const AnsiString& name) {
    return LowerCaseCp1252(name.substr(0, gamearchive::kMaxNameLength));
  };
  Compiler().Files.CheckStoredNames(group, line->Args[2], rule, lineIndex);
  // The password travels scrambled, not in the clear.
  line->Args[1] = uninstall::ScrambleText(uninstall::ArchiveCommandKey(), line->Args[1]);
}

void TQVPOfficialCommand::CompileProcess(int lineIndex) {
  archive::TCompLine* line = CompileLine(lineIndex, 3);
  if (!line) return;
  line->Args[1] = uninstall::ScrambleText(uninstall::ArchiveCommandKey(), line->Args[1]);
}

}  // namespace qvp::commands
