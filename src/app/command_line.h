#pragma once
// The setup's command line: an optional setup file first, and the switches
// of unattended runs.
#include <optional>
#include <vector>

#include "base/types.h"

namespace qvp::app {

struct CommandLine {
  std::vector<AnsiString> Params;        // parameters 1 to n, as given
  bool Unattended = false;               // /S: no window, texts to stderr, exit codes
  std::optional<AnsiString> InstallDir;  // /D=folder: the rest of the command line
  bool Help = false;                     // /?: the usage, and nothing else
  std::optional<AnsiString> LogFile;     // /LOG=FILE: the run's text log
  std::optional<AnsiString> Language;    // /LANG=: the language, by identifier or name
};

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

}  // namespace qvp::app
