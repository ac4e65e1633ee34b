#include "commands/command.h"

#include "base/codepage.h"
#include "base/text.h"
#include "commands/compiler.h"
#include "engine/run_state.h"

namespace qvp::commands {

void TCommandClass::CompileProcess(int) {}

void TCommandClass::SFXProcess(engine::TSetupRun&, int) {}

// Points into the compiler's own lines, so a change made through it, such as scrambling a
// password, stays in the script.
archive::TCompLine* TCommandClass::CompileLine(int lineIndex, int n) {
  auto& lines = Compiler().Lines.Lines;
  if (lineIndex < 0 || lineIndex >= static_cast<int>(lines.size())) return nullptr;
  archive::TCompLine& line = lines[static_cast<std::size_t>(lineIndex)];
  return HasArguments(line, n) ? &line : nullptr;
}

archive::TCompLine* TCommandClass::RunLine(engine::TSetupRun& run, int lineIndex, int n) {
  auto& lines = run.CompiledLines.Lines;
  if (lineIndex < 0 || lineIndex >= static_cast<int>(lines.size())) return nullptr;
  archive::TCompLine& line = lines[static_cast<std::size_t>(lineIndex)];
  return HasArguments(line, n) ? &line : nullptr;
}

int TCommandList::Add(std::unique_ptr<TCommandClass> command) {
  commands_.push_back(std::move(command));
  return Count() - 1;
}

// Only the keyword asked for is lower-cased: a command registered with capitals would not be
// found.
int TCommandList::Find(const AnsiString& keyword) const {
  const AnsiString lower = LowerCaseCp1252(keyword);
  for (int i = 0; i < Count(); ++i)
    if (At(i).Keyword() == lower) return i;
  return -1;
}

TCommandList& CommandList() {
  static TCommandList list;
  return list;
}

bool HasArguments(const archive::TCompLine& line, int n) { return line.ArgCount >= n; }

int TextToIndex(const AnsiString& text) {
  const auto value = ParseInteger(WideString(text.begin(), text.end()));
  return value ? *value : -1;
}

// Labels are searched before the text is tried as a number: with a label line "5" at position 2,
// "5" becomes "2"; without one it stays "5". When neither fits, the error is set and the label
// still comes back unchanged, so callers check the error.
AnsiString ResolveLabel(const AnsiString& label, int lineIndex) {
  TCompiler& compiler = Compiler();
  const AnsiString wanted = LowerCaseCp1252(label);
  AnsiString result = label;
  const auto& lines = compiler.Lines.Lines;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const archive::TCompLine& line = lines[i];
    if (line.Command == 0 && line.ArgCount > 0 && LowerCaseCp1252(line.Args[0]) == wanted)
      result = std::to_string(i);  // the last matching label wins
  }
  if (!ParseInteger(WideString(result.begin(), result.end()))) {
    compiler.Error.Message = "Label not found - " + label;
    compiler.Error.Line = lineIndex;
  }
  return result;
}

}  // namespace qvp::commands
