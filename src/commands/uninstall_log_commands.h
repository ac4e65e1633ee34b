#pragma once
// Commands that read and write an install log from the script.
#include "commands/command.h"

namespace qvp::commands {

class TUninstallLogLoadCommand : public TCommandClass {
 public:
  TUninstallLogLoadCommand() : TCommandClass("uninstalllogload", 1, "uninstalllogload FOLDER [PREFIX]") {}
  std::uint32_t ExpandedArguments() const override { return 0b1; }
  void SFXProcess(engine::TSetupRun& run, int lineIndex) override;
};

class TUninstallLogSaveCommand : public TCommandClass {
 public:
  TUninstallLogSaveCommand() : TCommandClass("uninstalllogsave", 1, "uninstalllogsave FOLDER [PREFIX]") {}
  std::uint32_t ExpandedArguments() const override { return 0b1; }
  void SFXProcess(engine::TSetupRun& run, int lineIndex) override;
};

}  // namespace qvp::commands
