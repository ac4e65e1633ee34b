#include "engine/path_vars.h"

#include "archive/process_objects.h"
#include "base/text.h"
#include "engine/per_user.h"
#include "engine/run_state.h"
#include "platform/shell.h"
#include "platform/system.h"

namespace qvp::engine {

EngineValues& Values() { return Run().Values; }

void LoadSpecialFolders() {
  EngineValues& v = Values();
  // The backslash is added whatever the shell answered, as the variables expect one.
  // A setup for one user installs its programs among that user's own, as Windows does.
  v.ProgramFilesFolder =
      ForThisUserOnly() ? platform::SpecialFolderPath(platform::SpecialFolder::LocalAppData) + "\\Programs\\"
                        : platform::SpecialFolderPath(platform::SpecialFolder::ProgramFiles) + "\\";
  v.ProgramsFolder = platform::SpecialFolderPath(platform::SpecialFolder::Programs) + "\\";
  v.DesktopFolder = platform::SpecialFolderPath(platform::SpecialFolder::Desktop) + "\\";
}

AnsiString ExpandPathVars(const AnsiString& text) {
  const EngineValues& v = Values();
  const AnsiString& installDir = archive::SetupInfoFile().Info.InstallDir;
  const std::pair<const char*, const AnsiString*> variables[] = {
      {"$INSTDIR", &installDir},
      {"$INSTALLDIR", &installDir},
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

AnsiString CollapsePathVars(const AnsiString& text) {
  const EngineValues& v = Values();
  AnsiString result = ReplaceAll(text, archive::SetupInfoFile().Info.InstallDir, "$INSTDIR");
  result = ReplaceAll(result, v.ProgramsFolder, "$SMPROGRAMS");
  result = ReplaceAll(result, v.ProgramFilesFolder, "$PROGRAMFILES");
  return ReplaceAll(result, v.DesktopFolder, "$DESKTOP");
}

}  // namespace qvp::engine
