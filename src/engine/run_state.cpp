#include "engine/run_state.h"

#include "base/run_maker.h"
#include "base/text.h"
#include "engine/install_folder.h"

namespace qvp::engine {
namespace {

std::unique_ptr<TSetupRun>& Current() {
  static std::unique_ptr<TSetupRun> run;
  return run;
}

// The layers' accessors make the run when they are reached first.
const bool registered = (SetRunMaker([] { Run(); }), true);

}  // namespace

TSetupRun::TSetupRun() {
  archive::BindRunObjects({&SetupInfoFile, &CompiledLines, &ProductInfo, &SetupArchive});
  uninstall::BindUninstallList(&UninstallList);
  texts::BindLanguages(&Languages, &LanguageStrings);
}

TSetupRun::~TSetupRun() {
  archive::BindRunObjects({});
  uninstall::BindUninstallList(nullptr);
  texts::BindLanguages(nullptr, nullptr);
}

void TSetupRun::SetInstallFolder(const AnsiString& folder) {
  installFolder_ = InstallFolderForm(ExpandPathVars(folder));
}

AnsiString TSetupRun::InstallFolderWithSlash() const { return IncludeTrailingSlash(installFolder_); }

TSetupRun& Run() {
  std::unique_ptr<TSetupRun>& run = Current();
  if (!run) run = std::make_unique<TSetupRun>();
  return *run;
}

void StartNewRun() {
  std::unique_ptr<TSetupRun>& run = Current();
  run.reset();  // the old run lets go of the accessors before the new one takes them
  run = std::make_unique<TSetupRun>();
}

}  // namespace qvp::engine
