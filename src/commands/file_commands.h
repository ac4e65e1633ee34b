#pragma once
// File commands: file, copyfile, delete, rename.
#include "commands/command.h"

namespace qvp::commands {

class TFileCommand : public TCommandClass {
 public:
  TFileCommand() : TCommandClass("file", 1, "file SOURCE [SUBFOLDER [ROOT KEY VALUE EXPECTED MATCH]]") {}
  // The registry condition's root, in the conditional form (seven arguments and the group number).
  std::uint32_t RootArguments(const archive::TCompLine& line) const override {
    return line.Args.size() >= 8 ? 0b100 : 0;
  }
  void CompileProcess(int lineIndex) override;
  std::uint8_t GroupKind() const override { return kInstallGroup; }
  void SFXProcess(engine::TSetupRun& run, int lineIndex) override;

 private:
  void ExtractLine(engine::TSetupRun& run, int lineIndex);
};

class TCopyFileCommand : public TCommandClass {
 public:
  TCopyFileCommand() : TCommandClass("copyfile", 2, "copyfile SOURCE DESTINATION") {}
  std::uint32_t ExpandedArguments() const override { return 0b11; }
  void SFXProcess(engine::TSetupRun& run, int lineIndex) override;
};

class TDeleteCommand : public TCommandClass {
 public:
  TDeleteCommand() : TCommandClass("delete", 1, "delete PATH") {}
  std::uint32_t ExpandedArguments() const override { return 0b1; }
  void SFXProcess(engine::TSetupRun& run, int lineIndex) override;
};

class TRenameCommand : public TCommandClass {
 public:
  TRenameCommand() : TCommandClass("rename", 2, "rename OLD-PATH NEW-PATH") {}
  std::uint32_t ExpandedArguments() const override { return 0b11; }
  void SFXProcess(engine::TSetupRun& run, int lineIndex) override;
};

// Gives the line the next group number as a new last argument; returns it.
std::uint16_t AppendGroupNumber(archive::TCompLine& line);

}  // namespace qvp::commands
