#include "commands/choice_commands.h"

#include <algorithm>

#include "base/text.h"
#include "commands/compiler.h"
#include "diagnostics/run_log.h"
#include "engine/run_state.h"

namespace qvp::commands {
namespace {

void Refuse(int lineIndex, const AnsiString& message) {
  TCompiler& compiler = Compiler();
  if (compiler.Error.IsSet()) return;
  compiler.Error.Message = message;
  compiler.Error.Line = lineIndex;
}

// A compiled line's number for the command: its place in the table, which
// is the compiled format (the builder fills a table of its own).
int CommandNumber(const char* keyword) {
  static const TCommandList table = [] {
    TCommandList list;
    RegisterCommands(list);
    return list;
  }();
  return table.Find(keyword) + 1;
}

bool IsDeclaration(const archive::TCompLine& line) {
  static const int component = CommandNumber("component");
  static const int task = CommandNumber("task");
  return line.ArgCount >= 1 && line.Command > 0 && (line.Command == component || line.Command == task);
}

// The first line before lineIndex that declares a choice of that name, or -1.
int EarlierDeclaration(const AnsiString& name, int lineIndex) {
  const auto& lines = Compiler().Lines.Lines;
  for (int i = 0; i < lineIndex && i < static_cast<int>(lines.size()); ++i)
    if (IsDeclaration(lines[i]) && AsciiLowerCase(lines[i].Args[0]) == AsciiLowerCase(name)) return i;
  return -1;
}

void CheckDeclaration(const archive::TCompLine& line, int lineIndex, const char* kind,
                      std::initializer_list<const char*> states, std::size_t mostArgs, const char* usage) {
  const AnsiString& name = line.Args[0];
  if (!IsChoiceName(name))
    return Refuse(lineIndex, AnsiString("the ") + kind + " name \"" + name +
                                 "\" may hold only letters, digits, \"_\" and \"-\"");
  if (EarlierDeclaration(name, lineIndex) >= 0)
    return Refuse(lineIndex,
                  "\"" + name + "\" names a component or task already: each needs a name of its own");
  if (line.Args.size() > mostArgs) return Refuse(lineIndex, AnsiString("too many arguments: ") + usage);
  if (line.Args.size() > 2) {
    const AnsiString state = AsciiLowerCase(line.Args[2]);
    if (std::none_of(states.begin(), states.end(), [&](const char* s) { return state == s; }))
      return Refuse(lineIndex, "\"" + line.Args[2] + "\" is no state of a " + kind + ": " + usage);
  }
}

AnsiString Target(const AnsiString& target, int lineIndex) {
  return target == "0" ? AnsiString("-1") : ResolveLabel(target, lineIndex);
}

}  // namespace

bool IsChoiceName(const AnsiString& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

void TComponentCommand::CompileProcess(int lineIndex) {
  if (const archive::TCompLine* line = CompileLine(lineIndex, 2))
    CheckDeclaration(*line, lineIndex, "component", {"on", "off", "fixed"}, 4, Usage());
}

void TTaskCommand::CompileProcess(int lineIndex) {
  if (const archive::TCompLine* line = CompileLine(lineIndex, 2))
    CheckDeclaration(*line, lineIndex, "task", {"on", "off"}, 3, Usage());
}

void TIfChosenCommand::CompileProcess(int lineIndex) {
  archive::TCompLine* line = CompileLine(lineIndex, 3);
  if (!line) return;
  const auto& lines = Compiler().Lines.Lines;
  const bool declared = std::any_of(lines.begin(), lines.end(), [&](const archive::TCompLine& l) {
    return IsDeclaration(l) && AsciiLowerCase(l.Args[0]) == AsciiLowerCase(line->Args[0]);
  });
  if (!declared)
    return Refuse(lineIndex, "\"" + line->Args[0] + "\" names no component or task of this script");
  line->Args[1] = Target(line->Args[1], line->LineIndex);
  line->Args[2] = Target(line->Args[2], line->LineIndex);
}

void TIfChosenCommand::SFXProcess(engine::TSetupRun& run, int lineIndex) {
  const archive::TCompLine* line = RunLine(run, lineIndex, 3);
  if (!line) return;
  const bool chosen = run.Choices.IsChosen(line->Args[0]);
  const int target = TextToIndex(line->Args[chosen ? 1 : 2]);
  if (!chosen) diagnostics::RunLog("Not chosen: " + line->Args[0]);
  if (target >= 0) run.CurrentLine = target;
}

engine::TChoices ReadChoices(const archive::TCompLines& lines, const TCommandList& commands,
                             const archive::TPak& pak, const std::vector<bool>& groupPacked) {
  engine::TChoices choices;
  const int component = commands.Find("component") + 1;
  const int task = commands.Find("task") + 1;
  const int ifChosen = commands.Find("ifchosen") + 1;
  for (const archive::TCompLine& line : lines.Lines) {
    if (line.ArgCount < 2 || (line.Command != component && line.Command != task)) continue;
    if (choices.Find(line.Args[0])) continue;  // the builder lets no second one through
    engine::TChoice choice;
    choice.Kind = line.Command == component ? engine::ChoiceKind::Component : engine::ChoiceKind::Task;
    choice.Name = line.Args[0];
    choice.Caption = line.Args[1];
    const AnsiString state = line.ArgCount > 2 ? AsciiLowerCase(line.Args[2]) : AnsiString("on");
    choice.Fixed = choice.Kind == engine::ChoiceKind::Component && state == "fixed";
    choice.Chosen = state != "off";
    if (line.ArgCount > 3) choice.Description = line.Args[3];
    choices.Items.push_back(std::move(choice));
  }

  // The blocks: lines after an "ifchosen NAME 0 END" up to END run only when NAME is chosen.
  struct Block {
    std::size_t Choice;
    int From, To;
  };
  std::vector<Block> blocks;
  for (std::size_t i = 0; i < lines.Lines.size(); ++i) {
    const archive::TCompLine& line = lines.Lines[i];
    if (line.Command != ifChosen || line.ArgCount < 3 || TextToIndex(line.Args[1]) >= 0) continue;
    const int end = TextToIndex(line.Args[2]);
    const auto found = std::find_if(
        choices.Items.begin(), choices.Items.end(),
        [&](const engine::TChoice& c) { return AsciiLowerCase(c.Name) == AsciiLowerCase(line.Args[0]); });
    if (end > static_cast<int>(i) && found != choices.Items.end())
      blocks.push_back({static_cast<std::size_t>(found - choices.Items.begin()), static_cast<int>(i), end});
  }
  choices.GroupGuards.assign(1, {});
  for (std::size_t i = 0; i < lines.Lines.size(); ++i) {
    const archive::TCompLine& line = lines.Lines[i];
    if (line.Command <= 0 || line.Command > commands.Count()) continue;
    if (commands.At(line.Command - 1).GroupKind() == kNoGroup) continue;
    std::vector<std::size_t> guards;
    for (const Block& block : blocks)
      if (block.From < static_cast<int>(i) && static_cast<int>(i) <= block.To &&
          std::find(guards.begin(), guards.end(), block.Choice) == guards.end())
        guards.push_back(block.Choice);
    choices.GroupGuards.push_back(std::move(guards));
  }
  choices.GroupBytes.assign(choices.GroupGuards.size(), 0);
  for (const archive::TPakFile& entry : pak.Entries()) {
    if (entry.Group == 0 || entry.Group >= groupPacked.size() || entry.Group >= choices.GroupBytes.size())
      continue;
    choices.GroupBytes[entry.Group] += groupPacked[entry.Group] ? entry.StoredLength() : entry.OrigSize;
  }
  choices.ComputeSizes();
  return choices;
}

}  // namespace qvp::commands
