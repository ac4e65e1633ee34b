// Entry point of qvpsetup, the installer and uninstaller stub.
#include <vector>

#include "app/startup.h"
#include "engine/run_state.h"
#include "platform/system.h"

int main(int argc, char** argv) {
  // Before anything else loads: no DLL from beside the program.
  qvp::platform::HardenDllSearch();
  const std::vector<qvp::AnsiString> argvList(argv, argv + argc);
  const std::vector<qvp::AnsiString> params(argvList.begin() + 1, argvList.end());
  qvp::engine::TSetupRun run;
  return qvp::app::RunSetup(run, params, qvp::platform::RawCommandLine(argvList));
}
