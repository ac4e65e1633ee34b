/*
 * Looks variable names up in a fixed table and finds where a text uses them. PathVariableUses cuts
 * the run of name characters after a "$" out of the text and hands it, without the "$", to
 * FindPathVariable. An unknown name is still reported as a use, so the caller decides what it
 * means.
 */
#include "base/path_variables.h"

#include <iterator>

namespace qvp {
namespace {

constexpr PathVariableName kNames[] = {
    {"INSTDIR", PathVariable::InstDir},
    {"INSTALLDIR", PathVariable::InstallDir},
    {"PROGRAMFILES", PathVariable::ProgramFiles},
    {"PROGRAMFILES32", PathVariable::ProgramFiles32},
    {"PROGRAMFILES64", PathVariable::ProgramFiles64},
    {"COMMONFILES", PathVariable::CommonFiles},
    {"COMMONFILES32", PathVariable::CommonFiles32},
    {"COMMONFILES64", PathVariable::CommonFiles64},
    {"SMPROGRAMS", PathVariable::SmPrograms},
    {"COMMONSMPROGRAMS", PathVariable::CommonSmPrograms},
    {"DESKTOP", PathVariable::Desktop},
    {"COMMONDESKTOP", PathVariable::CommonDesktop},
    {"APPDATA", PathVariable::AppData},
    {"LOCALAPPDATA", PathVariable::LocalAppData},
    {"COMMONAPPDATA", PathVariable::CommonAppData},
    {"DOCUMENTS", PathVariable::Documents},
    {"COMMONDOCUMENTS", PathVariable::CommonDocuments},
    {"TEMP", PathVariable::Temp},
    {"WINDIR", PathVariable::WinDir},
    {"SYSDIR", PathVariable::SysDir},
    {"CDDRIVE", PathVariable::CdDrive},
    {"LANGUAGESELECTION", PathVariable::LanguageSelection},
};

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool IsNameCharacter(char c) { return IsLetter(c) || (c >= '0' && c <= '9') || c == '_'; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::span<const PathVariableName> PathVariableNames() { return kNames; }

std::optional<PathVariable> FindPathVariable(std::string_view name) {
  for (const PathVariableName& known : kNames) {
    // Equal lengths keep known.Name[i] in range and stop "TEMP" from matching a longer name that
    // starts with it.
    if (known.Name.size() != name.size()) continue;
    bool same = true;
    // Only the searched name is folded, so a table entry with a lower-case letter would never be
    // found.
    for (std::size_t i = 0; i < name.size() && same; ++i) same = Upper(name[i]) == known.Name[i];
    if (same) return known.Variable;
  }
  return std::nullopt;
}

std::vector<PathVariableUse> PathVariableUses(std::string_view text) {
  std::vector<PathVariableUse> uses;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The size test comes before text[i + 1] is read. In "$$TEMP" the first "$" is passed over and
    // the second starts a use at 1.
    if (text[i] != '$' || i + 1 == text.size() || !IsLetter(text[i + 1])) continue;
    std::size_t end = i + 1;
    while (end < text.size() && IsNameCharacter(text[end])) ++end;
    uses.push_back({i, end - i, FindPathVariable(text.substr(i + 1, end - i - 1))});
    // The loop's ++i then lands on end, so "$TEMP$WINDIR" yields uses at 0 and 5.
    i = end - 1;
  }
  return uses;
}

}  // namespace qvp
