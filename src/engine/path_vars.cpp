#include "engine/path_vars.h"

#include <cmath>
#include <cstdio>

#include "archive/process_objects.h"
#include "base/text.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/system.h"
#include "ui/languages.h"

namespace qvp::engine {

EngineValues& Values() {
  static EngineValues values;
  return values;
}

void LoadSpecialFolders() {
  EngineValues& v = Values();
  // The backslash is added whatever the shell answered, as the variables expect one.
  v.ProgramFilesFolder = platform::SpecialFolderPath(platform::SpecialFolder::ProgramFiles) + "\\";
  v.ProgramsFolder = platform::SpecialFolderPath(platform::SpecialFolder::Programs) + "\\";
  v.DesktopFolder = platform::SpecialFolderPath(platform::SpecialFolder::Desktop) + "\\";
}

void RegisterPlaceholders() {
  ui::TLanguageStrings& strings = ui::LanguageStrings();
  auto bind = [](const AnsiString* value) { return [value] { return platform::AnsiToWide(*value); }; };
  const archive::TSetupInfo& info = archive::SetupInfoFile().Info;
  strings.AddPlaceholder(u"<%SETUPTITLE%>", bind(&info.SetupName));
  strings.AddPlaceholder(u"<%SETUPSHORTTITLE%>", bind(&info.SetupShortName));
  strings.AddPlaceholder(u"<%CHANGELOG%>", bind(&info.Changelog));
  strings.AddPlaceholder(u"<%SPACEREQ%>", bind(&Values().SpaceRequiredText));
  strings.AddPlaceholder(u"<%SPACEAVA%>", bind(&Values().SpaceAvailableText));
}

AnsiString ExpandPathVars(const AnsiString& text) {
  const EngineValues& v = Values();
  const AnsiString& installDir = archive::SetupInfoFile().Info.InstallDir;
  const std::pair<const char*, const AnsiString*> variables[] = {
      {"$INSTDIR", &installDir},          {"$INSTALLDIR", &installDir},  {"$SMPROGRAMS", &v.ProgramsFolder},
      {"$PROGRAMFILES", &v.ProgramFilesFolder}, {"$DESKTOP", &v.DesktopFolder}, {"$CDDRIVE", &v.CDDrive},
      {"$LANGUAGESELECTION", &v.LanguageSelection},
  };
  AnsiString result = text;
  for (const auto& [name, value] : variables) result = ReplaceAll(result, name, *value);
  while (result.find("\\\\") != AnsiString::npos) result = ReplaceAll(result, "\\\\", "\\");
  return result;
}

AnsiString CollapsePathVars(const AnsiString& text) {
  const EngineValues& v = Values();
  AnsiString result = ReplaceAll(text, archive::SetupInfoFile().Info.InstallDir, "$INSTDIR");
  result = ReplaceAll(result, v.ProgramsFolder, "$SMPROGRAMS");
  result = ReplaceAll(result, v.ProgramFilesFolder, "$PROGRAMFILES");
  return ReplaceAll(result, v.DesktopFolder, "$DESKTOP");
}

AnsiString FormatSize(std::uint64_t bytes) {
  static const char* const kUnits[] = {"Bytes", "KB", "MB", "GB"};
  long double value = static_cast<long double>(bytes);
  int unit = 0;
  long double whole = 0;
  do {
    value /= 1024;
    whole = std::trunc(value);
    if (whole > 0) ++unit;
  } while (whole != 0 && unit != 3);
  if (whole == 0) value *= 1024;  // the last division went one unit too far
  char text[64];
  std::snprintf(text, sizeof text, "%.2Lf %s", value, kUnits[unit]);
  return text;
}

AnsiString IncludeTrailingSlash(const AnsiString& path) {
  return path.empty() || path.back() == '\\' ? path : path + "\\";
}

void SplitNameValue(const AnsiString& line, AnsiString& name, AnsiString& value) {
  const auto eq = line.find('=');
  if (eq == AnsiString::npos) {
    name.clear();
    value = line;
  } else {
    name = line.substr(0, eq);
    value = line.substr(eq + 1);
  }
}

const char* RegRootDisplayName(int code) {
  return code >= 0 && code <= 4 ? platform::RegRootName(static_cast<platform::RegRoot>(code)) : "!ERROR!";
}

}  // namespace qvp::engine
