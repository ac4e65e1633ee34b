#pragma once
// Setup-definition commands: they fill the setup information or add languages
// when the setup is built, and do nothing at installation.
#include "commands/command.h"

namespace qvp::commands {

// Writes the short title as well as the title.
class TNameCommand : public TCommandClass {
 public:
  TNameCommand() : TCommandClass("name", 1, "name TITLE", true) {}
  void CompileProcess(int lineIndex) override;
};

// Replaces the short title that a name line filled in.
class TShortNameCommand : public TCommandClass {
 public:
  TShortNameCommand() : TCommandClass("shortname", 1, "shortname SHORT-TITLE", true) {}
  void CompileProcess(int lineIndex) override;
};

class TOutFileCommand : public TCommandClass {
 public:
  TOutFileCommand() : TCommandClass("outfile", 1, "outfile SETUP-FILE-NAME", true) {}
  void CompileProcess(int lineIndex) override;
};

class TInstallDirCommand : public TCommandClass {
 public:
  TInstallDirCommand() : TCommandClass("installdir", 1, "installdir FOLDER", true) {}
  std::uint32_t ExpandedArguments() const override { return 0b1; }
  void CompileProcess(int lineIndex) override;
};

class TInstallDirRegKeyCommand : public TCommandClass {
 public:
  TInstallDirRegKeyCommand()
      : TCommandClass("installdirregkey", 3, "installdirregkey ROOT KEY VALUE-NAME", true) {}
  std::uint32_t RootArguments(const archive::TCompLine&) const override { return 0b1; }
  void CompileProcess(int lineIndex) override;
};

// Records the path only; the file itself is not opened by this command.
class TChangelogCommand : public TCommandClass {
 public:
  TChangelogCommand() : TCommandClass("changelog", 1, "changelog FILE", true) {}
  void CompileProcess(int lineIndex) override;
};

// The entry a license is carried in, whatever its file was called.
constexpr const char* kLicenseEntry = "LicenseText";

class TLicenseCommand : public TCommandClass {
 public:
  TLicenseCommand() : TCommandClass("license", 1, "license FILE", true) {}
  void CompileProcess(int lineIndex) override;
};

// The program the finish page offers to start; the setup reads the line
// there, and running it in the script's order does nothing.
class TRunAfterCommand : public TCommandClass {
 public:
  TRunAfterCommand() : TCommandClass("runafter", 1, "runafter PROGRAM [PARAMETERS [unattended]]", true) {}
  std::uint32_t ExpandedArguments() const override { return 0b11; }
  void CompileProcess(int lineIndex) override;
};

class TPagesCommand : public TCommandClass {
 public:
  TPagesCommand() : TCommandClass("pages", 1, "pages LAYOUT-SET", true) {}
  void CompileProcess(int lineIndex) override;
};

// Also asks for an uninstaller to be made.
class TUninstallPagesCommand : public TCommandClass {
 public:
  TUninstallPagesCommand() : TCommandClass("uninstallpages", 1, "uninstallpages LAYOUT-SET", true) {}
  void CompileProcess(int lineIndex) override;
};

class TUninstallPrefixCommand : public TCommandClass {
 public:
  TUninstallPrefixCommand() : TCommandClass("prefix", 1, "prefix NAME", true) {}
  void CompileProcess(int lineIndex) override;
};

// Adds a file to group 0 instead of setting a field.
class TLanguageCommand : public TCommandClass {
 public:
  TLanguageCommand() : TCommandClass("language", 1, "language NAME") {}
  void CompileProcess(int lineIndex) override;
};

// Reads the same source file as the language command but stores it under another prefix, so one
// NAME can serve both without a clash of entry names.
class TUninstallLanguageCommand : public TCommandClass {
 public:
  TUninstallLanguageCommand() : TCommandClass("uninstalllanguage", 1, "uninstalllanguage NAME") {}
  void CompileProcess(int lineIndex) override;
};

}  // namespace qvp::commands
