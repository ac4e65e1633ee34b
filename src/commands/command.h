#pragma once
// The command framework: one class per script keyword, one instance of each in
// the process-wide command table. A compiled line names its command by table
// position plus one, so the registration order is part of the compiled format.
#include <cstdint>
#include <memory>
#include <vector>

#include "archive/comp_lines.h"
#include "base/types.h"

namespace qvp::engine {
class TSetupRun;
}

namespace qvp::commands {

enum GroupKinds : std::uint8_t {
  kNoGroup = 0,
  kInstallGroup = 1,  // files written to disk, counted at full size
  kPatchGroup = 2,    // files packed into an archive on the target, counted at stored size
};

class TCommandClass {
 public:
  // minArgs: what CompileProcess requires; usage: the line as an author writes it.
  TCommandClass(const char* keyword, int minArgs, const char* usage, bool definitionOnly = false)
      : keyword_(keyword), minArgs_(minArgs), usage_(usage), definitionOnly_(definitionOnly) {}
  virtual ~TCommandClass() = default;
  TCommandClass(const TCommandClass&) = delete;
  TCommandClass& operator=(const TCommandClass&) = delete;

  const AnsiString& Keyword() const { return keyword_; }
  int MinArgs() const { return minArgs_; }
  const char* Usage() const { return usage_; }
  bool DefinitionOnly() const { return definitionOnly_; }

  // Builder side: prepares line lineIndex of the compiler's lines.
  virtual void CompileProcess(int lineIndex);
  // Install side: runs the compiled line lineIndex of the run's script.
  virtual void SFXProcess(engine::TSetupRun& run, int lineIndex);
  virtual std::uint8_t GroupKind() const { return kNoGroup; }
  // The arguments whose path variables the line expands when it runs (bit i
  // for argument i): the builder refuses a "$NAME" there that no variable has.
  virtual std::uint32_t ExpandedArguments() const { return 0; }
  // The arguments that name a registry root (bit i for argument i): the
  // builder refuses any other word there, which the setup would read as HKLM.
  virtual std::uint32_t RootArguments(const archive::TCompLine&) const { return 0; }

 protected:
  // The compiler's line, or nullptr when the line has fewer arguments than n.
  static archive::TCompLine* CompileLine(int lineIndex, int n);
  // The compiled script's line being run, or nullptr when it has fewer
  // arguments than n (the builder never writes such lines; they are skipped).
  static archive::TCompLine* RunLine(engine::TSetupRun& run, int lineIndex, int n);

 private:
  AnsiString keyword_;
  int minArgs_;
  const char* usage_;
  bool definitionOnly_;
};

class TCommandList {
 public:
  // Appends the command; returns its position (0 for the first).
  int Add(std::unique_ptr<TCommandClass> command);
  int Count() const { return static_cast<int>(commands_.size()); }
  TCommandClass& At(int position) const { return *commands_[static_cast<std::size_t>(position)]; }
  // The position of the command with that keyword (any letter case), or -1. For the builder.
  int Find(const AnsiString& keyword) const;
  void Clear() { commands_.clear(); }

 private:
  std::vector<std::unique_ptr<TCommandClass>> commands_;
};

// The process's command table, empty until RegisterCommands fills it.
TCommandList& CommandList();
// Adds one instance of each command class, in table order.
void RegisterCommands(TCommandList& list);

bool HasArguments(const archive::TCompLine& line, int n);
// Decimal text (a leading "$" makes it hexadecimal) as an integer; -1 when it is none.
int TextToIndex(const AnsiString& text);
// Builder side: the position of the last label line named label (any letter
// case), as decimal text; a text that is itself a number stays as it is.
// Anything else sets the compiler's error "Label not found - " + label.
AnsiString ResolveLabel(const AnsiString& label, int lineIndex);

}  // namespace qvp::commands
