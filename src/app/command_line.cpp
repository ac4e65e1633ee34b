/*
 * Turns the program's parameters into a CommandLine record and words the errors found in it.
 * ParseCommandLine reports nothing itself: it stores values as given and collects unknown
 * switches, so a caller has to run CommandLineProblem and look at Unknown before acting on the
 * record. Absent and empty values stay apart, since an unset optional means the switch was not
 * given, while an empty one is refused by the checks. UnknownSwitchText puts the unknown names in
 * front of the usage text.
 */
#include "app/command_line.h"

#include <string>

#include "base/text.h"
#include "engine/install_folder.h"
#include "platform/file.h"
#include "uninstall/uninstall_list.h"

namespace qvp::app {
namespace {

// Lowers param but not name, so name must be written in lower case or it can match nothing.
bool Is(const AnsiString& param, const char* name) { return AsciiLowerCase(param) == name; }

bool StartsWith(const AnsiString& param, const char* prefix) {
  // A param shorter than the prefix yields a shorter piece, which simply does not match.
  const AnsiString lower = AsciiLowerCase(param.substr(0, std::char_traits<char>::length(prefix)));
  return lower == prefix;
}

// Where the folder of /D= or /DIR= starts in text at at, or 0 when neither is there.
std::size_t FolderSwitchAt(const AnsiString& text, std::size_t at) {
  // A match gives at least 3, even at position 0, which leaves 0 free to mean no switch.
  if (StartsWith(text.substr(at), "/d=")) return at + 3;
  if (StartsWith(text.substr(at), "/dir=")) return at + 5;
  return 0;
}

AnsiString TrimFolder(AnsiString folder) {
  while (!folder.empty() && (folder.back() == ' ' || folder.back() == '\t')) folder.pop_back();
  // Blanks after the closing quote are gone by now, so the pair is found; blanks inside the quotes
  // stay. A lone quote is kept, as one character cannot be both ends.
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

// Gives the first problem found, or nothing when all values can be used. Unknown switches are not
// looked at here.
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

// Lines end in a lone \r, and a doubled one leaves an empty line. A switch added to
// ParseCommandLine needs its text here too.
AnsiString CommandLineUsage() {
  return "Usage: setup.exe [SETUPFILE] [/S] [/SILENT] [/SUPPRESSMSGBOXES] [/NOCANCEL] [/NORESTART] "
         "[/LOG=FILE] "
         "[/LANG=LANGUAGE] [/COMPONENTS=NAMES] [/TASKS=NAMES] [/D=FOLDER]\r\r"
         "SETUPFILE: a setup file to open instead of this program's own archive.\r"
         "/S, /VERYSILENT: unattended; no window, messages on stderr. Exit codes: 0 done, 1 the script "
         "failed, "
         "2 a start-up or archive error, an unknown switch among them, 3 an unexpected error, 3010 done but "
         "a "
         "file in use is replaced or removed when the computer restarts.\r"
         "/SILENT: the progress window alone, without pages or questions (their default answers), closing by "
         "itself; exit codes as with /S.\r"
         "/SUPPRESSMSGBOXES: questions take their default answers and messages go to stderr, with the wizard "
         "too.\r"
         "/NOCANCEL: the run cannot be cancelled: Cancel is greyed and the window does not close before the "
         "end.\r"
         "/NORESTART: the computer is never restarted (the setup never does; 3010 says a restart is due).\r"
         "/LOG=FILE: write what the run does, and any error with its reason, to FILE as text.\r"
         "/LANG=LANGUAGE: the language of the wizard, the installation and the uninstaller: a language "
         "identifier, such as 1031 or 0x0407, or the language's name, such as Deutsch or German.\r"
         "/COMPONENTS=NAMES, /TASKS=NAMES: the components and tasks chosen, their names separated by "
         "commas (the others are not; fixed components always are); the uninstaller removes everything.\r"
         "/D=FOLDER, /DIR=FOLDER: the installation folder, a full drive path such as C:\\Games\\Product; it "
         "comes last.\r"
         "/?, /HELP: this text. Switches are told apart in any letter case.";
}

CommandLine ParseCommandLine(const std::vector<AnsiString>& params, const AnsiString& raw) {
  CommandLine line;
  line.Params = params;
  for (std::size_t i = 0; i < params.size(); ++i) {
    const AnsiString& param = params[i];
    if (const std::size_t at = FolderSwitchAt(param, 0)) {
      // /D= comes last and takes everything after it, blanks included.
      AnsiString folder = param.substr(at);
      // Joining puts one blank between parts, however many were typed. This result stands when raw
      // has no match, as when the whole switch is quoted: "/D=C:\My Games" has a quote, not a
      // blank, before its slash.
      for (std::size_t k = i + 1; k < params.size(); ++k) folder += " " + params[k];
      // Searches raw from its end for a switch at the start or after a blank, so the last one
      // wins. Its text keeps the blanks as typed: /D=C:\My  Games keeps both.
      for (std::size_t from = raw.size(); from-- > 0;) {
        if (from != 0 && raw[from - 1] != ' ' && raw[from - 1] != '\t') continue;
        if (const std::size_t start = FolderSwitchAt(raw, from)) {
          folder = raw.substr(start);
          break;
        }
      }
      line.InstallDir = TrimFolder(folder);
      // What follows belongs to the folder: /D=C:\Games /S gives the folder "C:\Games /S" and no
      // unattended run.
      break;
    }
    if (Is(param, "/s") || Is(param, "/verysilent")) {
      line.Unattended = true;
    } else if (Is(param, "/?") || Is(param, "/help")) {
      line.Help = true;
    } else if (StartsWith(param, "/log=")) {
      // The value is cut from param itself, so its letter case survives. The number is the
      // prefix's length and must change with it; a repeated switch overwrites the earlier value.
      line.LogFile = param.substr(5);
    } else if (StartsWith(param, "/lang=")) {
      line.Language = param.substr(6);
    } else if (StartsWith(param, "/components=")) {
      line.Components = param.substr(12);
    } else if (StartsWith(param, "/tasks=")) {
      line.Tasks = param.substr(7);
    } else if (Is(param, "/suppressmsgboxes")) {
      line.SuppressMessageBoxes = true;
    } else if (Is(param, "/silent")) {
      line.Silent = line.SuppressMessageBoxes = true;
    } else if (Is(param, "/nocancel")) {
      line.NoCancel = true;
    } else if (Is(param, "/norestart")) {
      // Nothing to do: the setup never restarts the computer itself.
    } else if (Is(param, "/j")) {
      // With the loop's own step, a switch at 1 continues at 4; too few values just end the loop.
      i += 2;  // a launcher's switch and its two values, kept out of the error log
    } else if (!param.empty() && param[0] == '/' && !(i == 0 && platform::FileExists(param))) {
      line.Unknown.push_back(param);  // (a first parameter naming a file is the setup file)
    }
    // Anything else is no switch: the first parameter may name a setup file.
  }
  return line;
}

AnsiString UnknownSwitchText(const CommandLine& line) {
  AnsiString names;
  for (const AnsiString& name : line.Unknown) names += (names.empty() ? "" : ", ") + name;
  return "Error: unknown switch" + AnsiString(line.Unknown.size() > 1 ? "es " : " ") + names + "\r\r" +
         CommandLineUsage();
}

}  // namespace qvp::app
