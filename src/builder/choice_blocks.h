#pragma once
// The block form of a choice's lines: "chosen NAME" up to "endchosen [NAME]"
// run only when the component or task NAME is chosen. The builder compiles
// the opening line into "ifchosen NAME 0 END" and the closing one into the
// label END, so the setup runs blocks as any jump and extraction needs no
// check of its own; blocks nest.
#include <string>
#include <vector>

#include "archive/comp_lines.h"
#include "builder/reporter.h"
#include "builder/script_reader.h"

namespace qvp::builder {

class ChoiceBlocks {
 public:
  explicit ChoiceBlocks(int ifChosenCommand) : ifChosen_(ifChosenCommand) {}

  static bool IsBlockLine(const ScriptLine& line);
  enum class Result { NotABlockLine, Compiled, Refused };
  // For "chosen" and "endchosen": fills compiled with the line to store
  // (its name already in the setup's code page in name), or reports why not.
  Result Compile(const ScriptLine& line, const AnsiString& name, archive::TCompLine& compiled,
                 Reporter& report);
  // Reports every block still open at the script's end.
  void Finish(Reporter& report) const;

 private:
  struct Open {
    int FileLine;
    std::string Name;
    int Number;
  };
  int ifChosen_;
  int count_ = 0;
  std::vector<Open> open_;
};

}  // namespace qvp::builder
