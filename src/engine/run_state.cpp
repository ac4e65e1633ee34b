#include "engine/run_state.h"

#include "base/text.h"
#include "engine/install_folder.h"

namespace qvp::engine {
namespace {

std::unique_ptr<TSetupRun>& Current() {
  static std::unique_ptr<TSetupRun> run;
  return run;
}

}  // namespace

void TSetupRun::SetInstallFolder(const AnsiString& folder) {
  installFolder_ = InstallFolderForm(ExpandPathVars(*this, folder));
}

UserChannel& TSetupRun::Channel() const {
  UserChannel* channel = channel_;
  return channel ? *channel : SilentChannel();
}

AnsiString TSetupRun::InstallFolderWithSlash() const { return IncludeTrailingSlash(installFolder_); }

TSetupRun& Run() {
  std::unique_ptr<TSetupRun>& run = Current();
  if (!run) run = std::make_unique<TSetupRun>();
  return *run;
}

void StartNewRun() {
  std::unique_ptr<TSetupRun>& run = Current();
  run.reset();  // the old run lets go of its files before the new one starts
  run = std::make_unique<TSetupRun>();
}

}  // namespace qvp::engine
