#pragma once
// Path variables ("$INSTDIR" ...) and the values behind them and behind the
// named placeholders ("<%SETUPTITLE%>" ...).
#include <cstdint>

#include "base/types.h"

namespace qvp::engine {

class TSetupRun;

// The run's values, set at start-up (the language selection by the wizard).
struct EngineValues {
  // The folders behind the path variables, each with a trailing backslash.
  AnsiString ProgramFilesFolder;  // $PROGRAMFILES
  AnsiString ProgramsFolder;      // $SMPROGRAMS
  AnsiString DesktopFolder;       // $DESKTOP
  AnsiString ProgramFiles32Folder, ProgramFiles64Folder;
  AnsiString CommonFilesFolder, CommonFiles32Folder, CommonFiles64Folder;
  AnsiString CommonProgramsFolder, CommonDesktopFolder;
  AnsiString AppDataFolder, LocalAppDataFolder, CommonAppDataFolder;
  AnsiString DocumentsFolder, CommonDocumentsFolder;
  AnsiString TempFolder, WindowsFolder, SystemFolder;
  AnsiString CDDrive;
  AnsiString LanguageSelection = "English";
  // The same, as the language names itself ("Русский"): what a registry value
  // written with "$LANGUAGESELECTION" holds, whatever the system's code page.
  WideString LanguageSelectionText = u"English";
  std::uint64_t SpaceRequired = 0;  // what the groups take once installed, shown and checked
  std::uint64_t SpaceAvailable = 0;
  AnsiString SpaceRequiredText;
  AnsiString SpaceAvailableText;
  AnsiString LicenseEntry;  // the entry of the license the setup carries, or empty: none
};

// The shell's folders, each + "\", into the run's values. A setup for one
// user gets the user's own folder for each folder all users share (program
// files, common files, application data, documents, desktop, Start menu);
// "allusersshortcuts" makes an administrator's "$SMPROGRAMS" and "$DESKTOP"
// the shared ones.
void LoadSpecialFolders(TSetupRun& run);

// Every path variable replaced by its value (each "$NAME" read whole, in any
// letter case; a name of no variable stays as it is), then every doubled
// backslash reduced to one, except the pair that starts a network path.
// "$INSTDIR" is the run's installation folder (TSetupRun::InstallFolder).
AnsiString ExpandPathVars(const TSetupRun& run, const AnsiString& text);
// As ExpandPathVars, as wide text: "$LANGUAGESELECTION" is the language's own
// name, every other part the text and folders as the system's code page reads them.
WideString ExpandPathVarsWide(const TSetupRun& run, const AnsiString& text);
// An install log's entry: the names CollapsePathVars writes, each followed
// directly by the rest of the path ("$PROGRAMFILESGame\\x"), with "$INSTDIR"
// as a folder with its closing backslash: logs written by earlier versions
// from a folder chosen with its closing backslash hold "$INSTDIRfile".
AnsiString ExpandLoggedPath(const TSetupRun& run, const AnsiString& entry);
// The installation, programs, program files and desktop folders replaced by
// "$INSTDIR", "$SMPROGRAMS", "$PROGRAMFILES" and "$DESKTOP", in that order;
// the installation folder only where a path goes on from it with a backslash
// or ends, so that no entry reads "$INSTDIR" followed by anything else.
AnsiString CollapsePathVars(const TSetupRun& run, const AnsiString& text);
}  // namespace qvp::engine
