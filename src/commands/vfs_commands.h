#pragma once
// vfsupdate: puts the entries of a file group into an existing VFS archive
// of the installed product, keeping the archive open as the current one so
// that its save can be put off to a later vfsupdate line.
#include "commands/command.h"

namespace qvp::commands {

class TVFSUpdateCommand : public TCommandClass {
 public:
  TVFSUpdateCommand() : TCommandClass("vfsupdate", 2, "vfsupdate SOURCE ARCHIVE [SAVE-NOW]") {}
  void CompileProcess(int lineIndex) override;
  void SFXProcess(engine::TSetupRun& run, int lineIndex) override;
  std::uint8_t GroupKind() const override { return kPatchGroup; }
};

// Saves the current VFS archive if it has not been saved since it was opened,
// then closes it (reporting the save to the run). Nothing happens when none is open.
void CloseCurrentVfsArchive(engine::TSetupRun& run);
bool HasCurrentVfsArchive();

}  // namespace qvp::commands
