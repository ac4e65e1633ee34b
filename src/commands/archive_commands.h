#pragma once
// Commands that patch the installed product's own archives: qvpupdate,
// qvpofficial and duplicateentry (game archives).
#include "commands/command.h"

namespace qvp::commands {

class TQVPUpdateCommand : public TCommandClass {
 public:
  TQVPUpdateCommand() : TCommandClass("qvpupdate", 3, "qvpupdate SOURCE PASSWORD ARCHIVE") {}
  void CompileProcess(int lineIndex) override;
  void SFXProcess(engine::TSetupRun& run, int lineIndex) override;
  std::uint8_t GroupKind() const override { return kPatchGroup; }
};

class TQVPOfficialCommand : public TCommandClass {
 public:
  TQVPOfficialCommand() : TCommandClass("qvpofficial", 3, "qvpofficial ARCHIVE ACCESS-WORD OFFICIAL") {}
  void CompileProcess(int lineIndex) override;
  void SFXProcess(engine::TSetupRun& run, int lineIndex) override;
};

class TDuplicateEntryCommand : public TCommandClass {
 public:
  TDuplicateEntryCommand()
      : TCommandClass("duplicateentry", 3, "duplicateentry ARCHIVE EXISTING-ENTRY NEW-ENTRY") {}
  void SFXProcess(engine::TSetupRun& run, int lineIndex) override;
};

}  // namespace qvp::commands
