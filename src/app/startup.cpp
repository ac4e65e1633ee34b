#include "app/startup.h"

#include <exception>

#include "archive/pak.h"
#include "platform/dialogs.h"
#include "platform/file.h"
#include "platform/system.h"

namespace qvp::app {

int RunSetup(const std::vector<AnsiString>& arguments) {
  try {
    // A setup file named first on the command line stands in for our own file.
    AnsiString archivePath = platform::ExecutablePath();
    if (!arguments.empty() && platform::FileExists(arguments[0])) archivePath = arguments[0];
    archive::TPak pak(archivePath, false, false);
    if (!pak.IsArchive()) {
      platform::ShowMessageBox("Invalid Setup Header. No Contents or Corrupted Contents.", "Error");
      return 0;
    }
  } catch (const std::exception& e) {
    platform::ShowMessageBox(e.what(), "Error");
  }
  return 0;
}

}  // namespace qvp::app
