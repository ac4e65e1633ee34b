#pragma once
// The start-up of the setup program, shared by the Windows stub and the host
// build: choose and verify the archive, read the setup information, then hand
// over to the start-up completion.
#include <cstdint>
#include <vector>

#include "app/command_line.h"
#include "base/types.h"
#include "engine/run_state.h"

namespace qvp::app {

// Exit codes of unattended runs. Interactive runs end with 0, except after an
// unexpected error, which ends every run with 3 (the error report's own code).
enum ExitCode : int {
  kExitDone = 0,
  kExitScriptFailed = 1,
  kExitStartupError = 2,
  kExitUnexpectedError = 3,
  // A setup or the uninstaller of the same product runs already; nothing was done.
  kExitAlreadyRunning = 4,
  // Done, but a file in use is replaced or removed only when the computer
  // restarts: the code deployment tools read as "success, restart required".
  kExitRestartNeeded = 3010,
};

// What start-up learned, handed to the completion.
struct StartupState {
  CommandLine Line;
  std::uint16_t SystemLanguage = 0;
  bool ExternalArchive = false;
  bool VerifyFailed = false;
  AnsiString CDDrive;
  AnsiString ExecutablePath;
  // The command line named what the setup does not have (a component, a
  // task): the run ends with the usage's exit code even without /S.
  bool CommandLineRefused = false;
};

// Tells a start-up check's fixed message through the run's channel; returns
// the exit code that ends the run.
int ReportStartupFailure(const engine::TSetupRun& run, const StartupState& state, const AnsiString& text,
                         const AnsiString& caption);

// Runs the setup as the run given (a fresh one, which holds what the run read
// and did once it returns); params without the program name, raw the whole
// command line.
int RunSetup(engine::TSetupRun& run, const std::vector<AnsiString>& params, const AnsiString& rawCommandLine);

// The second half of start-up (after "SetupInfo" is read); returns the exit code.
int CompleteStartup(engine::TSetupRun& run, StartupState& state);

}  // namespace qvp::app
