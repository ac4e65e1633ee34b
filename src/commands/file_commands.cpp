#include "commands/file_commands.h"

#include <string>

#include "commands/compiler.h"

namespace qvp::commands {

std::uint16_t AppendGroupNumber(archive::TCompLine& line) {
  const std::uint16_t group = ++Compiler().Files.GroupCounter;
  line.Args.push_back(std::to_string(group));
  line.ArgCount = static_cast<std::int32_t>(line.Args.size());
  return group;
}

void TFileCommand::CompileProcess(int lineIndex) {
  archive::TCompLine* line = CompileLine(lineIndex, 1);
  if (!line) return;
  const std::uint16_t group = AppendGroupNumber(*line);
  Compiler().Files.AddSourcePath(line->Args[0], group, "");
}

}  // namespace qvp::commands
