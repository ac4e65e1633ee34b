#include "commands/uninstall_log_commands.h"

#include "engine/path_vars.h"
#include "uninstall/uninstall_list.h"

namespace qvp::commands {

void TUninstallLogLoadCommand::SFXProcess(int lineIndex) {
  const archive::TCompLine* line = RunLine(lineIndex, 1);
  if (!line) return;
  uninstall::UninstallList().LoadLog(engine::ExpandPathVars(line->Args[0]),
                                     line->ArgCount >= 2 ? line->Args[1] : "");
}

void TUninstallLogSaveCommand::SFXProcess(int lineIndex) {
  const archive::TCompLine* line = RunLine(lineIndex, 1);
  if (!line) return;
  uninstall::UninstallList().SaveLog(engine::ExpandPathVars(line->Args[0]),
                                     line->ArgCount >= 2 ? line->Args[1] : "");
}

}  // namespace qvp::commands
