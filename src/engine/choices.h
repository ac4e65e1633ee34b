#pragma once
// What a setup offers to install or do: its components (parts of the
// product, each with the bytes its files take) and its tasks (lines that run
// or not: a desktop shortcut, say), which of them are chosen, and the space
// the chosen ones need. Filled at start-up from the compiled script's
// "component" and "task" lines; the wizard, the command line and an earlier
// installation's record choose; "ifchosen" reads them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/types.h"

namespace qvp::engine {

enum class ChoiceKind : std::uint8_t { Component, Task };

struct TChoice {
  ChoiceKind Kind = ChoiceKind::Component;
  AnsiString Name;  // as written; compared in any letter case
  AnsiString Caption;
  AnsiString Description;
  bool Fixed = false;  // always installed: the wizard shows it checked and greyed
  bool Chosen = false;
  std::uint64_t Size = 0;  // the bytes of the file groups only this choice's lines write
};

class TChoices {
 public:
  std::vector<TChoice> Items;
  // Element n: what file group n takes on disk (0 for group 0).
  std::vector<std::uint64_t> GroupBytes;
  // Element n: the choices (indices into Items) group n's line waits on, all of them.
  std::vector<std::vector<std::size_t>> GroupGuards;

  bool Empty() const { return Items.empty(); }
  bool Any(ChoiceKind kind) const;
  // The choice of that name, of either kind; nullptr when there is none.
  TChoice* Find(const AnsiString& name);
  const TChoice* Find(const AnsiString& name) const;
  // False for a name of no choice.
  bool IsChosen(const AnsiString& name) const;
  // Choices of the kind are chosen exactly when the comma-separated list
  // names them (in any letter case; blanks around a name are dropped); fixed
  // components stay chosen. The names the list holds that no choice of the
  // kind has, in the list's order; nothing is changed when there are any.
  std::vector<AnsiString> ChooseOnly(ChoiceKind kind, const AnsiString& list);
  // The chosen names of the kind, comma-separated, in the script's order.
  AnsiString ChosenNames(ChoiceKind kind) const;
  // Every name, comma-separated: what an installation offered.
  AnsiString AllNames() const;
  // The bytes the file groups need whose choices are all chosen; groups of
  // no choice always count.
  std::uint64_t SpaceRequired() const;
  // Each choice's Size from the groups' bytes and guards.
  void ComputeSizes();
};

// The names of a comma-separated list, blanks around each dropped, empty ones left out.
std::vector<AnsiString> SplitChoiceList(const AnsiString& list);

}  // namespace qvp::engine
