#pragma once
// The end of an installation, after the script's last line: what the worker
// does whatever the script did, so that the product can be removed again.
namespace qvp::engine {

class TSetupRun;

// Makes the run's installation folder and, for a setup that makes an
// uninstaller, writes the install log, the uninstaller and its registration;
// then the run's log is complete, and what it replaced goes.
void EndInstallation(TSetupRun& run);
// After a run that was cancelled or failed: everything it changed is put
// back (engine/run_journal.h), its logs, uninstaller and registration
// included; what cannot be is named in the run log, and stays on record for
// an uninstaller when the product has one.
void RollBackInstallation(TSetupRun& run);

}  // namespace qvp::engine
