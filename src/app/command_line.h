#pragma once
// The setup's command line: an optional setup file first, and the switches
// of unattended runs.
#include <optional>
#include <vector>

#include "base/types.h"

namespace qvp::app {

// Switches are told apart in any letter case.
struct CommandLine {
  std::vector<AnsiString> Params;        // parameters 1 to n, as given
  bool Unattended = false;               // /S, /VERYSILENT: no window, texts to stderr, exit codes
  std::optional<AnsiString> InstallDir;  // /D=folder, /DIR=folder: the rest of the command line
  bool Help = false;                     // /?, /HELP: the usage, and nothing else
  std::optional<AnsiString> LogFile;     // /LOG=FILE: the run's text log
  std::optional<AnsiString> Language;    // /LANG=: the language, by identifier or name
  // /COMPONENTS=, /TASKS=: the components and tasks chosen, comma-separated
  // names (empty: none but the fixed components); the others are not.
  std::optional<AnsiString> Components;
  std::optional<AnsiString> Tasks;
  // /SUPPRESSMSGBOXES: questions take their default answers and texts go to
  // stderr, as unattended, while the wizard still shows.
  bool SuppressMessageBoxes = false;
  // /SILENT: the window of the run alone (no pages to walk, no questions: the
  // default answers), closing by itself, with the exit codes of /S.
  bool Silent = false;
  // /NOCANCEL: the run cannot be cancelled, neither with Cancel nor by closing the window.
  bool NoCancel = false;
  // Switches of no meaning here ("/" and a name); the run ends before anything
  // is written, as an unattended deployment must not wait on a window.
  std::vector<AnsiString> Unknown;
};

// /S and /SILENT end with the exit codes deployment tools read; a run in the
// wizard with 0, as the person saw how it went.
inline bool WantsExitCodes(const CommandLine& line) { return line.Unattended || line.Silent; }

// params: the parameters without the program; raw: the whole command line as
// the system holds it, from which /D= takes its folder with any blanks in it.
CommandLine ParseCommandLine(const std::vector<AnsiString>& params, const AnsiString& raw);

// Nothing when the line can run; otherwise the message that refuses it. /D=
// must name an absolute drive path (X:\...): a relative or network folder, or
// none at all, would install somewhere no one chose.
// A /LOG= path that may not even be opened (a stream of a file).
std::optional<AnsiString> LogFileProblem(const CommandLine& line);
std::optional<AnsiString> CommandLineProblem(const CommandLine& line);

// The text /? shows.
AnsiString CommandLineUsage();
// What an unknown switch ends with: the switch named, and the usage.
AnsiString UnknownSwitchText(const CommandLine& line);

}  // namespace qvp::app
