#include "engine/path_vars.h"

#include "base/text.h"
#include "engine/per_user.h"
#include "engine/run_state.h"
#include "platform/shell.h"
#include "platform/system.h"

namespace qvp::engine {

void LoadSpecialFolders(TSetupRun& run) {
  EngineValues& v = run.Values;
  // The backslash is added whatever the shell answered, as the variables expect one.
  // A setup for one user installs its programs among that user's own, as Windows does.
  v.ProgramFilesFolder =
      ForThisUserOnly(run)
          ? platform::SpecialFolderPath(platform::SpecialFolder::LocalAppData) + "\\Programs\\"
          : platform::SpecialFolderPath(platform::SpecialFolder::ProgramFiles) + "\\";
  v.ProgramsFolder = platform::SpecialFolderPath(platform::SpecialFolder::Programs) + "\\";
  v.DesktopFolder = platform::SpecialFolderPath(platform::SpecialFolder::Desktop) + "\\";
}

namespace {

AnsiString Expand(const EngineValues& v, const AnsiString& text, const AnsiString& installFolder) {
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
  for (const auto& [name, value] : variables) result = ReplaceAll(result, name, *value);
  // A network path keeps its leading pair: "\\\\server\\share" must not become a rooted "\\server".
  const bool network = result.rfind("\\\\", 0) == 0;
  while (result.find("\\\\") != AnsiString::npos) result = ReplaceAll(result, "\\\\", "\\");
  return network ? "\\" + result : result;
}

// The folder (in any letter case) replaced by "$INSTDIR" only where a path
// goes on from it, or ends: "C:\\Game Saves" is not "$INSTDIR Saves" of "C:\\Game".
AnsiString CollapseInstallFolder(const AnsiString& text, const AnsiString& folder) {
  if (folder.empty()) return text;
  const AnsiString lowerText = AsciiLowerCase(text), lowerFolder = AsciiLowerCase(folder);
  AnsiString out;
  std::size_t pos = 0;
  for (std::size_t at; (at = lowerText.find(lowerFolder, pos)) != AnsiString::npos;) {
    const std::size_t end = at + folder.size();
    const bool whole = folder.back() == '\\' || end == text.size() || text[end] == '\\';
    out += text.substr(pos, at - pos) + (whole ? AnsiString("$INSTDIR") : text.substr(at, folder.size()));
    pos = end;
  }
  return out + text.substr(pos);
}

}  // namespace

AnsiString ExpandPathVars(const TSetupRun& run, const AnsiString& text) {
  return Expand(run.Values, text, run.InstallFolder());
}

AnsiString ExpandLoggedPath(const TSetupRun& run, const AnsiString& entry) {
  return Expand(run.Values, entry, run.InstallFolderWithSlash());
}

AnsiString CollapsePathVars(const TSetupRun& run, const AnsiString& text) {
  const EngineValues& v = run.Values;
  AnsiString result = CollapseInstallFolder(text, run.InstallFolder());
  result = ReplaceAll(result, v.ProgramsFolder, "$SMPROGRAMS");
  result = ReplaceAll(result, v.ProgramFilesFolder, "$PROGRAMFILES");
  return ReplaceAll(result, v.DesktopFolder, "$DESKTOP");
}

}  // namespace qvp::engine
