#pragma once
// The start-up of the setup program, shared by the Windows stub and the host build.
#include <vector>

#include "base/types.h"

namespace qvp::app {

// Runs the setup with its command-line arguments (without the program name);
// returns the process exit code.
int RunSetup(const std::vector<AnsiString>& arguments);

}  // namespace qvp::app
