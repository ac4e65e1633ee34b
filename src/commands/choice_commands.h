#pragma once
// Components and tasks: "component" and "task" name what the setup offers
// (read by the setup at start-up, doing nothing in the script's order), and
// "ifchosen" jumps as the choice was made. The builder turns a block of
// "chosen NAME" ... "endchosen" into an "ifchosen" that jumps past it.
#include <vector>

#include "archive/pak.h"
#include "commands/command.h"
#include "engine/choices.h"

namespace qvp::commands {

class TComponentCommand : public TCommandClass {
 public:
  TComponentCommand()
      : TCommandClass("component", 2, "component NAME CAPTION [on|off|fixed [DESCRIPTION]]", true) {}
  void CompileProcess(int lineIndex) override;
};

class TTaskCommand : public TCommandClass {
 public:
  TTaskCommand() : TCommandClass("task", 2, "task NAME CAPTION [on|off]", true) {}
  void CompileProcess(int lineIndex) override;
};

class TIfChosenCommand : public TCommandClass {
 public:
  TIfChosenCommand() : TCommandClass("ifchosen", 3, "ifchosen NAME LABEL-IF-CHOSEN LABEL-IF-NOT") {}
  void CompileProcess(int lineIndex) override;
  void SFXProcess(engine::TSetupRun& run, int lineIndex) override;
};

// A name a choice may have: letters, digits, "_" and "-", as the command
// line's lists and the registry's record write it.
bool IsChoiceName(const AnsiString& name);

// The setup's choices from its compiled script, each at its default, with
// the file groups each one's lines write (a group-owning line between an
// "ifchosen NAME 0 LABEL" and its forward LABEL waits on NAME) and their sizes
// from the archive, counted as the space required is.
engine::TChoices ReadChoices(const archive::TCompLines& lines, const TCommandList& commands,
                             const archive::TPak& pak, const std::vector<bool>& groupPacked);

}  // namespace qvp::commands
