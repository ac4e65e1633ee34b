#include "builder/choice_blocks.h"

#include "base/text.h"

namespace qvp::builder {
namespace {

// Labels are one word, so this name is no label a script can write or jump to.
AnsiString EndLabel(int number) { return "endchosen " + std::to_string(number); }

}  // namespace

bool ChoiceBlocks::IsBlockLine(const ScriptLine& line) {
  const std::string keyword = AsciiLowerCase(line.Keyword);
  return keyword == "chosen" || keyword == "endchosen";
}

ChoiceBlocks::Result ChoiceBlocks::Compile(const ScriptLine& line, const AnsiString& name,
                                           archive::TCompLine& compiled, Reporter& report) {
  const std::string keyword = AsciiLowerCase(line.Keyword);
  if (keyword == "chosen") {
    if (line.Args.size() != 1) {
      report.Error(line.FileLine, "\"chosen\" takes the name of one component or task: chosen NAME");
      return Result::Refused;
    }
    open_.push_back({line.FileLine, line.Args[0], ++count_});
    compiled.Command = ifChosen_;
    compiled.Args = {name, "0", EndLabel(count_)};
    return Result::Compiled;
  }
  if (keyword != "endchosen") return Result::NotABlockLine;
  if (open_.empty()) {
    report.Error(line.FileLine, "\"endchosen\" without a \"chosen\" block to close");
    return Result::Refused;
  }
  const Open block = open_.back();
  open_.pop_back();
  if (line.Args.size() > 1 ||
      (line.Args.size() == 1 && AsciiLowerCase(line.Args[0]) != AsciiLowerCase(block.Name))) {
    report.Error(line.FileLine, "\"endchosen\" closes the block \"chosen " + block.Name + "\" of line " +
                                    std::to_string(block.FileLine) + ": endchosen [" + block.Name + "]");
    return Result::Refused;
  }
  compiled.Command = 0;
  compiled.Args = {EndLabel(block.Number)};
  return Result::Compiled;
}

void ChoiceBlocks::Finish(Reporter& report) const {
  for (const Open& block : open_)
    report.Error(block.FileLine, "the block \"chosen " + block.Name + "\" has no \"endchosen\"");
}

}  // namespace qvp::builder
