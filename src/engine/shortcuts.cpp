#include "engine/shortcuts.h"

#include "engine/folders.h"
#include "platform/shell.h"

namespace qvp::engine {

void CreateShortcut(TSetupRun& run, const AnsiString& linkFile, const AnsiString& target,
                    const AnsiString& arguments, const AnsiString& iconFile) {
  ForceDirectoriesLogged(run, FolderOf(linkFile));
  platform::ShellLink link;
  link.Target = target;
  link.Arguments = arguments;
  link.WorkingFolder = FolderOf(target);
  link.ShowCommand = 1;
  if (iconFile != target) {
    link.HasIcon = true;
    link.IconFile = iconFile;
    link.IconIndex = 0;
  }
  platform::SaveShellLink(linkFile, link);
}

void CreateShortcut(TSetupRun& run, const AnsiString& linkFile, const AnsiString& target,
                    const AnsiString& arguments) {
  CreateShortcut(run, linkFile, target, arguments, target);
}

}  // namespace qvp::engine
