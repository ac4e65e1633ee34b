/*
 * Normalises the install folder once when it is set, supplies a user channel that is never null,
 * and holds the worker while a cancel question is open.
 */
#include "engine/run_state.h"

#include "base/text.h"
#include "engine/install_folder.h"
#include "platform/system.h"

namespace qvp::engine {

void TSetupRun::SetInstallFolder(const AnsiString& folder) {
  installFolder_ = InstallFolderForm(ExpandPathVars(*this, folder));
}

UserChannel& TSetupRun::Channel() const {
  // Loaded once, since another thread may change the atomic between the test and the use.
  UserChannel* channel = channel_;
  return channel ? *channel : SilentChannel();
}

AnsiString TSetupRun::InstallFolderWithSlash() const { return IncludeTrailingSlash(installFolder_); }

bool TSetupRun::WaitWhilePausedOrCancelled() const {
  while (Pausing && !Cancelled && !ApplicationTerminating) platform::SleepMs(20);
  return Cancelled;
}

}  // namespace qvp::engine
