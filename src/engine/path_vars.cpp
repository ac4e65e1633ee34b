/*
 * Translates between text written with path variables and real paths. LoadSpecialFolders has to
 * run first, because expanding and collapsing both read the folders it puts into the run's values;
 * the CD drive and the language are not set here. Script text is parsed into whole variable names,
 * while log entries are expanded by plain replacement, since their names run straight into the
 * rest of the path. Collapsing produces the entries that the log expansion turns back into paths.
 */
#include "engine/path_vars.h"

#include "base/path_variables.h"
#include "base/text.h"
#include "engine/per_user.h"
#include "engine/run_state.h"
#include "platform/shell.h"
#include "platform/system.h"

namespace qvp::engine {

namespace {

using platform::SpecialFolder;

AnsiString FolderOf(SpecialFolder folder) {
  return IncludeTrailingSlash(platform::SpecialFolderPath(folder));
}

// The folder, or where a system without it keeps the same files (a 32-bit
// Windows has one program files folder).
AnsiString FolderOr(SpecialFolder folder, SpecialFolder otherwise) {
  // Emptiness is tested on the bare path, before a backslash is added to it.
  const AnsiString path = platform::SpecialFolderPath(folder);
  return IncludeTrailingSlash(path.empty() ? platform::SpecialFolderPath(otherwise) : path);
}

}  // namespace

// The order of the assignments matters: the one-user program folders are built from
// LocalAppDataFolder, and the final Start menu and desktop choice reads the common folders set in
// either branch.
void LoadSpecialFolders(TSetupRun& run) {
  EngineValues& v = run.Values;
  const bool forOneUser = ForThisUserOnly(run);
  v.AppDataFolder = FolderOf(SpecialFolder::AppData);
  v.LocalAppDataFolder = FolderOf(SpecialFolder::LocalAppData);
  v.DocumentsFolder = FolderOf(SpecialFolder::Documents);
  v.TempFolder = IncludeTrailingSlash(platform::TempFolder());
  v.WindowsFolder = FolderOf(SpecialFolder::Windows);
  v.SystemFolder = FolderOf(SpecialFolder::System);
  const AnsiString userPrograms = FolderOf(SpecialFolder::Programs);
  const AnsiString userDesktop = FolderOf(SpecialFolder::Desktop);
  if (forOneUser) {
    // A setup for one user installs among that user's own programs, as Windows does.
    v.ProgramFilesFolder = v.LocalAppDataFolder + "Programs\\";
    // One user has a single program folder, so the 32-bit and 64-bit variables both lead to it:
    // with local data in "D:\Local\", all three are "D:\Local\Programs\" and the common files
    // folders "D:\Local\Programs\Common\".
    v.ProgramFiles32Folder = v.ProgramFiles64Folder = v.ProgramFilesFolder;
    v.CommonFilesFolder = v.CommonFiles32Folder = v.CommonFiles64Folder = v.ProgramFilesFolder + "Common\\";
    v.CommonProgramsFolder = userPrograms;
    v.CommonDesktopFolder = userDesktop;
    v.CommonAppDataFolder = v.LocalAppDataFolder;
    v.CommonDocumentsFolder = v.DocumentsFolder;
  } else {
    v.ProgramFilesFolder = FolderOf(SpecialFolder::ProgramFiles);
    v.ProgramFiles32Folder = FolderOr(SpecialFolder::ProgramFilesX86, SpecialFolder::ProgramFiles);
    v.ProgramFiles64Folder = FolderOr(SpecialFolder::ProgramFiles64, SpecialFolder::ProgramFiles);
    v.CommonFilesFolder = FolderOf(SpecialFolder::CommonFiles);
    v.CommonFiles32Folder = FolderOr(SpecialFolder::CommonFilesX86, SpecialFolder::CommonFiles);
    v.CommonFiles64Folder = FolderOr(SpecialFolder::CommonFiles64, SpecialFolder::CommonFiles);
    v.CommonProgramsFolder = FolderOf(SpecialFolder::CommonPrograms);
    v.CommonDesktopFolder = FolderOf(SpecialFolder::CommonDesktop);
    v.CommonAppDataFolder = FolderOf(SpecialFolder::ProgramData);
    v.CommonDocumentsFolder = FolderOf(SpecialFolder::CommonDocuments);
  }
  // The shortcut setting counts only for a setup for all users; for one user the user's own
  // folders are taken whatever it says.
  const bool shared = !forOneUser && run.SetupInfoFile.Info.AllUsersShortcuts != 0;
  v.ProgramsFolder = shared ? v.CommonProgramsFolder : userPrograms;
  v.DesktopFolder = shared ? v.CommonDesktopFolder : userDesktop;
}

namespace {

// Returns a reference into v or to installFolder, not a copy, so both must outlive its use. The
// caller decides whether the installation folder carries a closing backslash.
const AnsiString& ValueOf(const EngineValues& v, PathVariable variable, const AnsiString& installFolder) {
  switch (variable) {
    case PathVariable::InstDir:
    case PathVariable::InstallDir:
      return installFolder;
    case PathVariable::ProgramFiles:
      return v.ProgramFilesFolder;
    case PathVariable::ProgramFiles32:
      return v.ProgramFiles32Folder;
    case PathVariable::ProgramFiles64:
      return v.ProgramFiles64Folder;
    case PathVariable::CommonFiles:
      return v.CommonFilesFolder;
    case PathVariable::CommonFiles32:
      return v.CommonFiles32Folder;
    case PathVariable::CommonFiles64:
      return v.CommonFiles64Folder;
    case PathVariable::SmPrograms:
      return v.ProgramsFolder;
    case PathVariable::CommonSmPrograms:
      return v.CommonProgramsFolder;
    case PathVariable::Desktop:
      return v.DesktopFolder;
    case PathVariable::CommonDesktop:
      return v.CommonDesktopFolder;
    case PathVariable::AppData:
      return v.AppDataFolder;
    case PathVariable::LocalAppData:
      return v.LocalAppDataFolder;
    case PathVariable::CommonAppData:
      return v.CommonAppDataFolder;
    case PathVariable::Documents:
      return v.DocumentsFolder;
    case PathVariable::CommonDocuments:
      return v.CommonDocumentsFolder;
    case PathVariable::Temp:
      return v.TempFolder;
    case PathVariable::WinDir:
      return v.WindowsFolder;
    case PathVariable::SysDir:
      return v.SystemFolder;
    case PathVariable::CdDrive:
      return v.CDDrive;
    case PathVariable::LanguageSelection:
      return v.LanguageSelection;
  }
  return installFolder;
}

// A network path keeps its leading pair: "\\\\server\\share" must not become a rooted "\\server".
AnsiString SingleBackslashes(AnsiString text) {
  // The leading pair is noted before the loop destroys it: "\\server\share" shrinks to
  // "\server\share" and gets one backslash back at the end. The loop is there because one pass
  // over three backslashes can still leave two.
  const bool network = text.rfind("\\\\", 0) == 0;
  while (text.find("\\\\") != AnsiString::npos) text = ReplaceAll(text, "\\\\", "\\");
  return network ? "\\" + text : text;
}

// Copies the text between variables and puts each value in its place. With "C:\Game" as the
// folder, "$INSTDIR\a.txt" has a use at 0 of length 8, so pos becomes 8 and "\a.txt" follows the
// value. An unknown name does not move pos, so it is copied along with the next piece. Folder
// values end in a backslash and scripts usually add another, which the last step reduces to one.
AnsiString ExpandScriptText(const EngineValues& v, const AnsiString& text, const AnsiString& installFolder) {
  AnsiString result;
  std::size_t pos = 0;
  for (const PathVariableUse& use : PathVariableUses(text)) {
    if (!use.Variable) continue;  // the builder refuses these; a name of no variable stays as written
    result += text.substr(pos, use.At - pos) + ValueOf(v, *use.Variable, installFolder);
    pos = use.At + use.Length;
  }
  return SingleBackslashes(result + text.substr(pos));
}

// Works like ExpandScriptText but collects ANSI text in narrow and converts it only when the wide
// language name or the end is reached. That name never passes through the code page, which might
// lack its letters.
WideString ExpandScriptTextWide(const EngineValues& v, const AnsiString& text,
                                const AnsiString& installFolder) {
  WideString result;
  AnsiString narrow;  // expanded as ANSI up to the next wide part
  std::size_t pos = 0;
  const auto flush = [&] {
    result += platform::AnsiToWide(narrow);
    narrow.clear();
  };
  for (const PathVariableUse& use : PathVariableUses(text)) {
    if (!use.Variable) continue;
    narrow += text.substr(pos, use.At - pos);
    if (*use.Variable == PathVariable::LanguageSelection) {
      // What was collected so far stands before the language name, so it must be converted and
      // added first.
      flush();
      result += v.LanguageSelectionText;
    } else {
      narrow += ValueOf(v, *use.Variable, installFolder);
    }
    pos = use.At + use.Length;
  }
  narrow += text.substr(pos);
  flush();
  // One backslash where two stand, but for the pair a network path starts with.
  const bool network = result.rfind(u"\\\\", 0) == 0;
  while (result.find(u"\\\\") != WideString::npos) result = ReplaceAll(result, u"\\\\", u"\\");
  return network ? u"\\" + result : result;
}

// Logs hold the collapsed names run together with what follows them, as
// every version has written them: these are replaced wherever they stand.
AnsiString ExpandLogText(const EngineValues& v, const AnsiString& text, const AnsiString& installFolder) {
  const std::pair<const char*, const AnsiString*> variables[] = {
      {"$INSTDIR", &installFolder},
      {"$INSTALLDIR", &installFolder},
      {"$SMPROGRAMS", &v.ProgramsFolder},
      {"$PROGRAMFILES", &v.ProgramFilesFolder},
      {"$DESKTOP", &v.DesktopFolder},
      {"$CDDRIVE", &v.CDDrive},
      {"$LANGUAGESELECTION", &v.LanguageSelection},
  };
  AnsiString result = text;
  // "$PROGRAMFILESGame\x" becomes "C:\Program Files\Game\x" because the value brings its own
  // backslash. With "C:\Game\" as the folder, "$INSTDIRa.exe" and "$INSTDIR\a.exe" both end as
  // "C:\Game\a.exe", the second once its doubled backslash is reduced.
  for (const auto& [name, value] : variables) result = ReplaceAll(result, name, *value);
  return SingleBackslashes(result);
}

// The folder (in any letter case) replaced by "$INSTDIR" only where a path
// goes on from it, or ends: "C:\\Game Saves" is not "$INSTDIR Saves" of "C:\\Game".
AnsiString CollapseInstallFolder(const AnsiString& text, const AnsiString& folder) {
  // An empty folder would match at every position without moving pos, and the loop would never
  // end.
  if (folder.empty()) return text;
  // Lowering ASCII letters keeps the length, so positions found in the lowered text also fit the
  // original, whose letter case is kept in the output.
  const AnsiString lowerText = AsciiLowerCase(text), lowerFolder = AsciiLowerCase(folder);
  AnsiString out;
  std::size_t pos = 0;
  for (std::size_t at; (at = lowerText.find(lowerFolder, pos)) != AnsiString::npos;) {
    const std::size_t end = at + folder.size();
    // For "C:\Game", end is 7: in "C:\Game\a.exe" a backslash stands there and the result is
    // "$INSTDIR\a.exe", while in "C:\Game Saves" a space does and the text is copied unchanged.
    // The end of the text is tested before text[end] is read.
    const bool whole = folder.back() == '\\' || end == text.size() || text[end] == '\\';
    out += text.substr(pos, at - pos) + (whole ? AnsiString("$INSTDIR") : text.substr(at, folder.size()));
    pos = end;
  }
  return out + text.substr(pos);
}

}  // namespace

AnsiString ExpandPathVars(const TSetupRun& run, const AnsiString& text) {
  return ExpandScriptText(run.Values, text, run.InstallFolder());
}

WideString ExpandPathVarsWide(const TSetupRun& run, const AnsiString& text) {
  return ExpandScriptTextWide(run.Values, text, run.InstallFolder());
}

AnsiString ExpandLoggedPath(const TSetupRun& run, const AnsiString& entry) {
  return ExpandLogText(run.Values, entry, run.InstallFolderWithSlash());
}

// The installation folder goes first because it often lies inside the program files folder:
// "C:\Program Files\Game\a.exe" should become "$INSTDIR\a.exe", not "$PROGRAMFILESGame\a.exe".
// Recorded files are looked up by their collapsed form, so changing this order would change which
// entries match.
AnsiString CollapsePathVars(const TSetupRun& run, const AnsiString& text) {
  const EngineValues& v = run.Values;
  AnsiString result = CollapseInstallFolder(text, run.InstallFolder());
  result = ReplaceAll(result, v.ProgramsFolder, "$SMPROGRAMS");
  result = ReplaceAll(result, v.ProgramFilesFolder, "$PROGRAMFILES");
  return ReplaceAll(result, v.DesktopFolder, "$DESKTOP");
}

}  // namespace qvp::engine
