#pragma once
// Flow-control and message commands: goto, iffileexists, messagebox, message, failure, execute.
#include "commands/command.h"

namespace qvp::commands {

class TGotoCommand : public TCommandClass {
 public:
  TGotoCommand() : TCommandClass("goto", 1, "goto LABEL") {}
  void CompileProcess(int lineIndex) override;
  void SFXProcess(engine::TSetupRun& run, int lineIndex) override;
};

class TIfFileExistsCommand : public TCommandClass {
 public:
  TIfFileExistsCommand()
      : TCommandClass("iffileexists", 3, "iffileexists PATH LABEL-IF-FOUND LABEL-IF-MISSING") {}
  std::uint32_t ExpandedArguments() const override { return 0b1; }
  void CompileProcess(int lineIndex) override;
  void SFXProcess(engine::TSetupRun& run, int lineIndex) override;
};

class TMessageBoxCommand : public TCommandClass {
 public:
  TMessageBoxCommand()
      : TCommandClass("messagebox", 4, "messagebox TEXT CAPTION LABEL-AFTER-OK LABEL-AFTER-CANCEL") {}
  std::uint32_t ExpandedArguments() const override { return 0b11; }
  void CompileProcess(int lineIndex) override;
  void SFXProcess(engine::TSetupRun& run, int lineIndex) override;
};

class TMessageCommand : public TCommandClass {
 public:
  TMessageCommand() : TCommandClass("message", 1, "message TEXT") {}
  void SFXProcess(engine::TSetupRun& run, int lineIndex) override;
};

class TFailureCommand : public TCommandClass {
 public:
  TFailureCommand() : TCommandClass("failure", 0, "failure") {}
  void SFXProcess(engine::TSetupRun& run, int lineIndex) override;
};

class TExecuteCommand : public TCommandClass {
 public:
  TExecuteCommand() : TCommandClass("execute", 1, "execute PROGRAM [PARAMETERS]") {}
  std::uint32_t ExpandedArguments() const override { return 0b11; }
  void SFXProcess(engine::TSetupRun& run, int lineIndex) override;
};

}  // namespace qvp::commands
