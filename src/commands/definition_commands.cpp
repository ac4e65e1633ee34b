#include "commands/definition_commands.h"

#include <algorithm>

#include "base/text.h"
#include "commands/compiler.h"
#include "platform/registry.h"

namespace qvp::commands {
namespace {

archive::TSetupInfo& Info() { return Compiler().SetupInfo.Info; }

// With NAME "english" and the prefix "LANGUAGE-", the source is english.wri in the languages
// folder and the entry is LANGUAGE-english, in group 0. A null line is accepted, so callers can
// pass on CompileLine's result unchecked.
void AddLanguage(const archive::TCompLine* line, const char* entryPrefix) {
  if (!line) return;
  TCompiler& compiler = Compiler();
  const AnsiString& name = line->Args[0];
  compiler.Files.AddSourceFile(compiler.LanguagesFolder + name + ".wri", entryPrefix + name, 0);
}

}  // namespace

void TNameCommand::CompileProcess(int lineIndex) {
  if (const archive::TCompLine* title = CompileLine(lineIndex, 1)) {
    Info().SetupName = title->Args[0];
    // The title also serves as short title, so a shortname line has a lasting effect only when it
    // is compiled after the name line.
    Info().SetupShortName = title->Args[0];
  }
}

void TShortNameCommand::CompileProcess(int lineIndex) {
  if (const archive::TCompLine* title = CompileLine(lineIndex, 1)) Info().SetupShortName = title->Args[0];
}

void TOutFileCommand::CompileProcess(int lineIndex) {
  if (const archive::TCompLine* name = CompileLine(lineIndex, 1)) Info().SetupExeName = name->Args[0];
}

void TInstallDirCommand::CompileProcess(int lineIndex) {
  if (const archive::TCompLine* folder = CompileLine(lineIndex, 1)) Info().InstallDir = folder->Args[0];
}

void TInstallDirRegKeyCommand::CompileProcess(int lineIndex) {
  archive::TCompLine* line = CompileLine(lineIndex, 3);
  if (!line) return;
  // Taken by reference: the step at the end must reach the compiler's own counter, or the next
  // line would overwrite this record.
  std::uint16_t& counter = Compiler().Files.RegistrySourceCounter;
  archive::TREGKEY& key = Info().InstallDirRegKey[counter];
  key.HKEY = static_cast<std::uint8_t>(platform::RegRootFromName(line->Args[0]));
  key.Path = line->Args[1];
  key.Key = line->Args[2];
  // The fifth and every later source land in the last record.
  counter = static_cast<std::uint16_t>(std::min<int>(counter + 1, archive::kInstallDirRegKeys - 1));
}

namespace {

bool IsAbsolutePath(const AnsiString& path) {
  return (!path.empty() && (path[0] == '\\' || path[0] == '/')) || (path.size() >= 2 && path[1] == ':');
}

// The name the change log is stored under: the script's own relative path, or
// the file name alone when the path is absolute or climbs out of the script's
// folder. Never the build machine's folders: the same script and files give
// the same setup wherever the builder runs.
AnsiString StoredChangelogName(const AnsiString& written) {
  if (IsAbsolutePath(written)) return FileNamePart(ReplaceAll(written, "/", "\\"));
  AnsiString stored, part;
  const AnsiString path = ReplaceAll(written, "/", "\\") + "\\";
  for (char c : path) {
    if (c != '\\') {
      part += c;
      continue;
    }
    if (part == "..") return FileNamePart(ExcludeTrailingSlash(path));
    if (!part.empty() && part != ".") stored += (stored.empty() ? "" : "\\") + part;
    part.clear();
  }
  return stored;
}

}  // namespace

// A file the setup carries, as the builder reads it: beside the script unless absolute.
AnsiString BesideTheScript(const AnsiString& written) {
  const AnsiString& folder = Compiler().ScriptFolder;
  return folder.empty() || IsAbsolutePath(written) ? written : folder + "\\" + written;
}

void TChangelogCommand::CompileProcess(int lineIndex) {
  const archive::TCompLine* file = CompileLine(lineIndex, 1);
  if (!file) return;
  Compiler().ChangelogSource = BesideTheScript(file->Args[0]);
  Info().Changelog = StoredChangelogName(file->Args[0]);
}

void TRunAfterCommand::CompileProcess(int lineIndex) {
  const archive::TCompLine* line = CompileLine(lineIndex, 1);
  if (!line || line->ArgCount < 3) return;
  if (line->ArgCount > 3 || AsciiLowerCase(line->Args[2]) != "unattended") {
    Compiler().Error.Message =
        "\"runafter\" takes a program, its parameters and the word unattended: " + AnsiString(Usage());
    Compiler().Error.Line = lineIndex;
  }
}

void TLicenseCommand::CompileProcess(int lineIndex) {
  if (const archive::TCompLine* file = CompileLine(lineIndex, 1))
    Compiler().LicenseSource = BesideTheScript(file->Args[0]);
}

void TPagesCommand::CompileProcess(int lineIndex) {
  if (const archive::TCompLine* set = CompileLine(lineIndex, 1)) Info().PagesName = set->Args[0];
}

void TUninstallPagesCommand::CompileProcess(int lineIndex) {
  if (const archive::TCompLine* set = CompileLine(lineIndex, 1)) {
    Info().UninstallPagesName = set->Args[0];
    // Choosing uninstall pages is what turns the uninstaller on; the prefix and uninstall language
    // commands leave this flag alone.
    Info().MakeUninstaller = 1;
  }
}

void TUninstallPrefixCommand::CompileProcess(int lineIndex) {
  if (const archive::TCompLine* prefix = CompileLine(lineIndex, 1)) {
    // The prefix "Game" gives Game_Uninstall.exe here and "Game_" below.
    Info().UninstallExeName = prefix->Args[0] + "_Uninstall.exe";
    Info().UninstallPrefix = prefix->Args[0] + "_";
  }
}

void TLanguageCommand::CompileProcess(int lineIndex) { AddLanguage(CompileLine(lineIndex, 1), "LANGUAGE-"); }

void TUninstallLanguageCommand::CompileProcess(int lineIndex) {
  AddLanguage(CompileLine(lineIndex, 1), "UNINSTALL_LANGUAGE-");
}

}  // namespace qvp::commands
