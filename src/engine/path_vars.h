#pragma once
// Path variables ("$INSTDIR" ...) and the values behind them and behind the
// named placeholders ("<%SETUPTITLE%>" ...).
#include <cstdint>

#include "base/types.h"

namespace qvp::engine {

// The process-wide values, set at start-up (the language selection by the wizard).
struct EngineValues {
  AnsiString ProgramFilesFolder;  // each folder with a trailing backslash
  AnsiString ProgramsFolder;
  AnsiString DesktopFolder;
  AnsiString CDDrive;
  AnsiString LanguageSelection = "English";
  std::uint64_t SpaceRequired = 0;  // what the groups take once installed, shown and checked
  std::uint64_t SpaceAvailable = 0;
  AnsiString SpaceRequiredText;
  AnsiString SpaceAvailableText;
};
EngineValues& Values();

// The shell's program files, programs and desktop folders, each + "\".
void LoadSpecialFolders();

// Every path variable replaced by its value (in table order, names in any
// letter case), then every doubled backslash reduced to one, except the pair
// that starts a network path.
AnsiString ExpandPathVars(const AnsiString& text);
// The installation, programs, program files and desktop folders replaced by
// "$INSTDIR", "$SMPROGRAMS", "$PROGRAMFILES" and "$DESKTOP", in that order.
AnsiString CollapsePathVars(const AnsiString& text);
}  // namespace qvp::engine
