#pragma once
// Path variables ("$INSTDIR" ...) and the values behind them and behind the
// named placeholders ("<%SETUPTITLE%>" ...).
#include <cstdint>

#include "base/types.h"

namespace qvp::engine {

class TSetupRun;

// The run's values, set at start-up (the language selection by the wizard).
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

// The shell's program files, programs and desktop folders, each + "\", into the run's values.
void LoadSpecialFolders(TSetupRun& run);

// Every path variable replaced by its value (in table order, names in any
// letter case), then every doubled backslash reduced to one, except the pair
// that starts a network path.
// "$INSTDIR" is the run's installation folder (TSetupRun::InstallFolder).
AnsiString ExpandPathVars(const TSetupRun& run, const AnsiString& text);
// An install log's entry expanded as ExpandPathVars does, but with "$INSTDIR"
// followed by a backslash: logs written by earlier versions from a folder
// chosen with its closing backslash hold "$INSTDIRfile", and read the same.
AnsiString ExpandLoggedPath(const TSetupRun& run, const AnsiString& entry);
// The installation, programs, program files and desktop folders replaced by
// "$INSTDIR", "$SMPROGRAMS", "$PROGRAMFILES" and "$DESKTOP", in that order;
// the installation folder only where a path goes on from it with a backslash
// or ends, so that no entry reads "$INSTDIR" followed by anything else.
AnsiString CollapsePathVars(const TSetupRun& run, const AnsiString& text);
}  // namespace qvp::engine
