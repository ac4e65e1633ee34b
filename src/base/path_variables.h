#pragma once
// The path variables a script may use ("$INSTDIR", "$APPDATA", ...): one list
// for the builder, which refuses any other "$NAME", and for the setup, which
// gives each its folder.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace qvp {

enum class PathVariable : std::uint8_t {
  InstDir,
  InstallDir,  // another name of InstDir
  ProgramFiles,
  ProgramFiles32,
  ProgramFiles64,
  CommonFiles,
  CommonFiles32,
  CommonFiles64,
  SmPrograms,
  CommonSmPrograms,
  Desktop,
  CommonDesktop,
  AppData,
  LocalAppData,
  CommonAppData,
  Documents,
  CommonDocuments,
  Temp,
  WinDir,
  SysDir,
  CdDrive,
  LanguageSelection,
};

struct PathVariableName {
  std::string_view Name;  // upper case, without the "$"
  PathVariable Variable;
};
std::span<const PathVariableName> PathVariableNames();

// The variable of this name (without the "$", any letter case), or nullopt.
std::optional<PathVariable> FindPathVariable(std::string_view name);

// A "$" followed by a letter, then letters, digits and "_": the whole run is
// one name, so that "$PROGRAMFILES64" is never "$PROGRAMFILES" and "64". A "$"
// followed by anything else ("$5", "$$") is no variable.
struct PathVariableUse {
  std::size_t At = 0;                    // of the "$"
  std::size_t Length = 0;                // with the "$"
  std::optional<PathVariable> Variable;  // nullopt: a name no variable has
};
std::vector<PathVariableUse> PathVariableUses(std::string_view text);

}  // namespace qvp
