#pragma once
// The uninstallation's removal, shared by the unattended run and the
// wizard's "uninstall" page (which run it on a thread of their own).
namespace qvp::engine {

class TSetupRun;

// Removes what the run's install log names (files, then folders inner first, then
// registry values), with a status line and gauge position per item. False
// when entries were refused (and reported): the log, the uninstaller and its
// registration must then stay.
bool RemoveLoggedItems(TSetupRun& run);
// After a removal that refused nothing: the product's registration and the install log.
void RemoveRegistrationAndLog(const TSetupRun& run);

}  // namespace qvp::engine
