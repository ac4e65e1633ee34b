#pragma once
// Commands that read and write an install log from the script.
#include "commands/command.h"

namespace qvp::commands {

class TUninstallLogLoadCommand : public TCommandClass {
 public:
  TUninstallLogLoadCommand() : TCommandClass("uninstalllogload", 1, "uninstalllogload FOLDER [PREFIX]") {}
  void SFXProcess(engine::TSetupRun& run, int lineIndex) override;
};

class TUninstallLogSaveCommand : public TCommandClass {
 public:
  TUninstallLogSaveCommand() : TCommandClass("uninstalllogsave", 1, "uninstalllogsave FOLDER [PREFIX]") {}
  void SFXProcess(engine::TSetupRun& run, int lineIndex) override;
};

}  // namespace qvp::commands
