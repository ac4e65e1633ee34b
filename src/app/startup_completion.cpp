// The second half of start-up. For now it loads the interface languages and
// chooses the current one; the script, the installation folder and the wizard
// join it as they arrive.
#include "app/language_loader.h"
#include "app/startup.h"
#include "archive/process_objects.h"
#include "ui/languages.h"

namespace qvp::app {

int CompleteStartup(StartupState& state) {
  LoadArchiveLanguages(*archive::SetupArchive(), ui::Languages(), state.SystemLanguage);
  return kExitDone;
}

}  // namespace qvp::app
