/*
 * Keeps track of which components and tasks are chosen and adds up the disk space they need. Names
 * from a list are split, matched against Items without regard to letter case, and set the Chosen
 * flags. SpaceRequired then reads those flags through GroupGuards, whose entries are positions in
 * Items, so reordering Items would make the guards point at other choices.
 */
#include "engine/choices.h"

#include <algorithm>

#include "base/text.h"

namespace qvp::engine {
namespace {

bool SameName(const AnsiString& a, const AnsiString& b) { return AsciiLowerCase(a) == AsciiLowerCase(b); }

AnsiString Joined(const std::vector<AnsiString>& names) {
  AnsiString out;
  for (const AnsiString& name : names) out += (out.empty() ? "" : ",") + name;
  return out;
}

}  // namespace

std::vector<AnsiString> SplitChoiceList(const AnsiString& list) {
  std::vector<AnsiString> names;
  AnsiString name;
  const auto flush = [&] {
    const std::size_t first = name.find_first_not_of(" \t");
    // A piece of blanks alone has no first character to keep and is dropped: " a, ,b" gives "a"
    // and "b".
    if (first != AnsiString::npos)
      names.push_back(name.substr(first, name.find_last_not_of(" \t") - first + 1));
    name.clear();
  };
  for (char c : list) {
    if (c == ',')
      flush();
    else
      name += c;
  }
  // The last name has no comma after it to trigger the flush.
  flush();
  return names;
}

bool TChoices::Any(ChoiceKind kind) const {
  return std::any_of(Items.begin(), Items.end(), [&](const TChoice& c) { return c.Kind == kind; });
}

TChoice* TChoices::Find(const AnsiString& name) {
  // The first match wins if two choices share a name, whatever their kinds.
  for (TChoice& choice : Items)
    if (SameName(choice.Name, name)) return &choice;
  return nullptr;
}

const TChoice* TChoices::Find(const AnsiString& name) const {
  return const_cast<TChoices*>(this)->Find(name);
}

bool TChoices::IsChosen(const AnsiString& name) const {
  const TChoice* choice = Find(name);
  return choice && choice->Chosen;
}

std::vector<AnsiString> TChoices::ChooseOnly(ChoiceKind kind, const AnsiString& list) {
  const std::vector<AnsiString> named = SplitChoiceList(list);
  std::vector<AnsiString> unknown;
  for (const AnsiString& name : named)
    if (const TChoice* choice = Find(name); !choice || choice->Kind != kind) unknown.push_back(name);
  // All names are checked before any flag changes, so a list with one unknown name leaves the
  // earlier choice intact. An empty list passes and clears all but the fixed choices.
  if (!unknown.empty()) return unknown;
  for (TChoice& choice : Items) {
    if (choice.Kind != kind) continue;
    choice.Chosen = choice.Fixed || std::any_of(named.begin(), named.end(), [&](const AnsiString& n) {
                      return SameName(n, choice.Name);
                    });
  }
  return {};
}

AnsiString TChoices::ChosenNames(ChoiceKind kind) const {
  std::vector<AnsiString> names;
  for (const TChoice& choice : Items)
    if (choice.Kind == kind && choice.Chosen) names.push_back(choice.Name);
  return Joined(names);
}

AnsiString TChoices::AllNames() const {
  std::vector<AnsiString> names;
  for (const TChoice& choice : Items) names.push_back(choice.Name);
  return Joined(names);
}

std::uint64_t TChoices::SpaceRequired() const {
  std::uint64_t sum = 0;
  for (std::size_t group = 0; group < GroupBytes.size(); ++group) {
    // A group without guards counts, and a guard index beyond Items is ignored. With bytes {0,
    // 100, 50}, guards {{}, {0}, {0, 1}} and only choice 0 chosen, the sum is 100.
    const bool written = group >= GroupGuards.size() ||
                         std::all_of(GroupGuards[group].begin(), GroupGuards[group].end(),
                                     [&](std::size_t c) { return c >= Items.size() || Items[c].Chosen; });
    if (written) sum += GroupBytes[group];
  }
  return sum;
}

void TChoices::ComputeSizes() {
  // Cleared first so that a repeated call does not add up twice. A group with two guards adds its
  // bytes to both choices, so the sizes together can exceed SpaceRequired.
  for (TChoice& choice : Items) choice.Size = 0;
  for (std::size_t group = 0; group < GroupBytes.size() && group < GroupGuards.size(); ++group)
    for (const std::size_t c : GroupGuards[group])
      if (c < Items.size()) Items[c].Size += GroupBytes[group];
}

}  // namespace qvp::engine
