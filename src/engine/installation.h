#pragma once
// The end of an installation, after the script's last line: what the worker
// does whatever the script did, so that the product can be removed again.
namespace qvp::engine {

class TSetupRun;

// Makes the run's installation folder (it exists after every run, a failed
// one too) and, for a setup that makes an uninstaller, writes the install
// log, the uninstaller and its registration; then the run's log is complete.
void EndInstallation(TSetupRun& run);

}  // namespace qvp::engine
