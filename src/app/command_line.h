#pragma once
// The setup's command line: an optional setup file first, and the switches
// of unattended runs.
#include <optional>
#include <vector>

#include "base/types.h"

namespace qvp::app {

struct CommandLine {
  std::vector<AnsiString> Params;  // parameters 1 to n, as given
  bool Unattended = false;         // /S: no window, texts to stderr, exit codes
  std::optional<AnsiString> InstallDir;  // /D=folder: the rest of the command line
};

// params: the parameters without the program; raw: the whole command line as
// the system holds it, from which /D= takes its folder with any blanks in it.
CommandLine ParseCommandLine(const std::vector<AnsiString>& params, const AnsiString& raw);

}  // namespace qvp::app
