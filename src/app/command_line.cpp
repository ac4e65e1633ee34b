#include "app/command_line.h"

#include "base/text.h"
#include "engine/install_folder.h"
#include "uninstall/uninstall_list.h"

namespace qvp::app {
namespace {

bool IsSwitch(const AnsiString& param, const char* name) {
  if (param.size() != 2 || param[0] != '/') return false;
  return (param[1] | 0x20) == (name[1] | 0x20);
}

bool StartsWithD(const AnsiString& text, std::size_t at) {
  return text.size() >= at + 3 && text[at] == '/' && (text[at + 1] | 0x20) == 'd' && text[at + 2] == '=';
}

AnsiString TrimFolder(AnsiString folder) {
  while (!folder.empty() && (folder.back() == ' ' || folder.back() == '\t')) folder.pop_back();
  if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"')
    folder = folder.substr(1, folder.size() - 2);
  return folder;
}

}  // namespace

std::optional<AnsiString> LogFileProblem(const CommandLine& line) {
  // A stream ("file:name") is another way to write into whatever file it belongs to.
  if (line.LogFile && line.LogFile->find(':', 2) != AnsiString::npos)
    return "Error: /LOG= must name a file, not a stream of one: \"" + *line.LogFile + "\"";
  return std::nullopt;
}

std::optional<AnsiString> CommandLineProblem(const CommandLine& line) {
  if (line.LogFile && line.LogFile->empty()) return AnsiString("Error: /LOG= names no file");
  if (line.Language && line.Language->empty()) return AnsiString("Error: /LANG= names no language");
  if (const auto problem = LogFileProblem(line)) return problem;
  if (!line.InstallDir) return std::nullopt;
  if (line.InstallDir->empty()) return AnsiString("Error: /D= names no installation folder");
  // The uninstaller removes only what lies on such a path: a folder with "." or
  // ".." parts would install a product that could never be uninstalled.
  if (!uninstall::IsRemovablePath(engine::InstallFolderForm(*line.InstallDir)))
    return "Error: /D= must name a folder on a drive, such as C:\\Games\\Product, not \"" + *line.InstallDir +
           "\"";
  return std::nullopt;
}

AnsiString CommandLineUsage() {
  return "Usage: setup.exe [SETUPFILE] [/S] [/LOG=FILE] [/LANG=LANGUAGE] [/D=FOLDER]\r\r"
         "SETUPFILE: a setup file to open instead of this program's own archive.\r"
         "/S: unattended; no window, messages on stderr. Exit codes: 0 done, 1 the script failed, "
         "2 a start-up or archive error, 3 an unexpected error, 3010 done but a file in use is "
         "replaced or removed when the computer restarts.\r"
         "/LOG=FILE: write what the run does, and any error with its reason, to FILE as text.\r"
         "/LANG=LANGUAGE: the language of the wizard, the installation and the uninstaller: a language "
         "identifier, such as 1031 or 0x0407, or the language's name, such as Deutsch or German.\r"
         "/D=FOLDER: the installation folder, a full drive path such as C:\\Games\\Product; it comes last.\r"
         "/?: this text.";
}

CommandLine ParseCommandLine(const std::vector<AnsiString>& params, const AnsiString& raw) {
  CommandLine line;
  line.Params = params;
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (IsSwitch(params[i], "/S")) line.Unattended = true;
    if (params[i] == "/?") line.Help = true;
    if (params[i].size() >= 5 && AsciiLowerCase(params[i].substr(0, 5)) == "/log=")
      line.LogFile = params[i].substr(5);
    if (params[i].size() >= 6 && AsciiLowerCase(params[i].substr(0, 6)) == "/lang=")
      line.Language = params[i].substr(6);
    if (StartsWithD(params[i], 0)) {
      // /D= comes last and takes everything after it, blanks included.
      AnsiString folder = params[i].substr(3);
      for (std::size_t k = i + 1; k < params.size(); ++k) folder += " " + params[k];
      for (std::size_t at = raw.size(); at-- > 0;) {
        if ((at == 0 || raw[at - 1] == ' ' || raw[at - 1] == '\t') && StartsWithD(raw, at)) {
          folder = raw.substr(at + 3);
          break;
        }
      }
      line.InstallDir = TrimFolder(folder);
      break;
    }
  }
  return line;
}

}  // namespace qvp::app
