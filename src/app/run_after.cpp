#include "app/run_after.h"

#include "commands/command.h"
#include "diagnostics/run_log.h"
#include "engine/path_vars.h"
#include "platform/shell.h"

namespace qvp::app {

std::optional<ProgramAfterFinishing> ProgramToRunAfterFinishing(const engine::TSetupRun& run) {
  const int position = commands::CommandList().Find("runafter");
  if (position < 0) return std::nullopt;
  std::optional<ProgramAfterFinishing> found;
  for (const archive::TCompLine& line : run.CompiledLines.Lines)
    if (line.Command == position + 1 && !line.Args.empty())
      found = ProgramAfterFinishing{engine::ExpandPathVars(run, line.Args[0]),
                                    line.Args.size() > 1 ? engine::ExpandPathVars(run, line.Args[1]) : "",
                                    line.Args.size() > 2};
  return found;
}

void StartProgramAfterFinishing(const ProgramAfterFinishing& program) {
  const bool started = platform::StartProgramForUser(program.Program, program.Parameters);
  diagnostics::RunLog((started ? "Started " : "Error: Unable to start ") + program.Program +
                      (program.Parameters.empty() ? "" : " " + program.Parameters));
}

}  // namespace qvp::app
