#pragma once
// System-change commands: writeregstr, writeregstr_url, deleteregkey, createdirectory, rmdir,
// createshortcut.
#include "commands/command.h"

namespace qvp::commands {

class TWriteRegStrCommand : public TCommandClass {
 public:
  TWriteRegStrCommand() : TCommandClass("writeregstr", 4, "writeregstr ROOT KEY VALUE-NAME TEXT") {}
  std::uint32_t RootArguments(const archive::TCompLine&) const override { return 0b1; }
  std::uint32_t ExpandedArguments() const override { return 0b1000; }
  void SFXProcess(engine::TSetupRun& run, int lineIndex) override;
};

class TWriteRegStr_URLCommand : public TCommandClass {
 public:
  TWriteRegStr_URLCommand()
      : TCommandClass("writeregstr_url", 3, "writeregstr_url PROTOCOL ICON PROGRAM [ARGUMENT...]") {}
  std::uint32_t ExpandedArguments() const override { return 0b110; }
  void SFXProcess(engine::TSetupRun& run, int lineIndex) override;
};

// Removes a key of the product's own with everything in it (an earlier
// version's settings, say); any other key is refused, by the builder first.
class TDeleteRegKeyCommand : public TCommandClass {
 public:
  TDeleteRegKeyCommand() : TCommandClass("deleteregkey", 2, "deleteregkey ROOT KEY") {}
  std::uint32_t RootArguments(const archive::TCompLine&) const override { return 0b1; }
  void CompileProcess(int lineIndex) override;
  void SFXProcess(engine::TSetupRun& run, int lineIndex) override;
};

class TCreateDirectoryCommand : public TCommandClass {
 public:
  TCreateDirectoryCommand() : TCommandClass("createdirectory", 1, "createdirectory FOLDER") {}
  std::uint32_t ExpandedArguments() const override { return 0b1; }
  void SFXProcess(engine::TSetupRun& run, int lineIndex) override;
};

class TRMDirCommand : public TCommandClass {
 public:
  TRMDirCommand() : TCommandClass("rmdir", 2, "rmdir FOLDER FLAG") {}
  std::uint32_t ExpandedArguments() const override { return 0b1; }
  void SFXProcess(engine::TSetupRun& run, int lineIndex) override;
};

class TCreateShortCutCommand : public TCommandClass {
 public:
  TCreateShortCutCommand()
      : TCommandClass("createshortcut", 3, "createshortcut LINK TARGET PARAMETERS [ICON]") {}
  std::uint32_t ExpandedArguments() const override { return 0b1111; }
  void SFXProcess(engine::TSetupRun& run, int lineIndex) override;
};

}  // namespace qvp::commands
