/*
 * Makes the link's folder, tells the journal about the link file, then fills in the link and saves
 * it. The result is that of the save alone.
 */
#include "engine/shortcuts.h"

#include "engine/folders.h"
#include "engine/run_state.h"
#include "platform/shell.h"

namespace qvp::engine {

bool CreateShortcut(TSetupRun& run, const AnsiString& linkFile, const AnsiString& target,
                    const AnsiString& arguments, const AnsiString& iconFile) {
  ForceDirectoriesLogged(run, FolderOf(linkFile));
  // Has to precede the save, while a link already at that path is still unchanged.
  run.Journal.BeforeFileWrite(linkFile);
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
  return platform::SaveShellLink(linkFile, link);
}

bool CreateShortcut(TSetupRun& run, const AnsiString& linkFile, const AnsiString& target,
                    const AnsiString& arguments) {
  // Passing the target as the icon file leaves HasIcon unset.
  return CreateShortcut(run, linkFile, target, arguments, target);
}

}  // namespace qvp::engine
