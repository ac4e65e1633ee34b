#pragma once
// The shell: special folders, documents opened with their default action,
// programs started with a handle to wait on, shortcut files.
#include <cstdint>
#include <memory>
#include <optional>

#include "base/types.h"

namespace qvp::platform {

// Opens the file with the shell's default action, shown maximised. False when the shell refused.
bool ShellOpenMaximised(const AnsiString& path);

enum class SpecialFolder {
  ProgramFiles,
  Programs,
  Desktop,
  Windows,
  System,
  ProgramData,
  Profiles,
  // The other bitness's folders of a 64-bit system, whichever this program is.
  ProgramFilesX86,
  ProgramFiles64,
  SystemX86,
  // The user's own, not roaming: %LOCALAPPDATA%.
  LocalAppData,
  AppData,  // the user's roaming application data, %APPDATA%
  Documents,
  // The folders every user of the computer shares.
  CommonDocuments,
  CommonDesktop,
  CommonPrograms,
  CommonFiles,
  CommonFilesX86,
  CommonFiles64,
};
// The folder's path without a trailing backslash, or empty when the shell has none.
AnsiString SpecialFolderPath(SpecialFolder folder);

// The component object library for the calling thread, while the object lives.
class ComApartment {
 public:
  ComApartment();
  ~ComApartment();
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  [[maybe_unused]] bool initialised_ = false;  // the host has no component object library
};

struct ShellLink {
  AnsiString Target;
  AnsiString Arguments;
  AnsiString WorkingFolder;
  int ShowCommand = 1;  // a normal window
  bool HasIcon = false;
  AnsiString IconFile;
  int IconIndex = 0;
};
// Writes a shortcut file through the shell link object (COM must be initialised
// on the thread). Raises an error when the object cannot be created.
bool SaveShellLink(const AnsiString& linkFile, const ShellLink& link);
// Reads a shortcut file back; nothing when it is not one.
std::optional<ShellLink> LoadShellLink(const AnsiString& linkFile);

// A program started through the shell, for waiting on it.
class StartedProgram {
 public:
  virtual ~StartedProgram() = default;
  // False when the shell handed the file to a program already running (no process to wait on).
  virtual bool HasProcess() const = 0;
  // Waits up to timeoutMs; true once the process has ended.
  virtual bool WaitFor(std::uint32_t timeoutMs) = 0;
};
// Starts a program or document with the default action; nothing when that fails.
std::unique_ptr<StartedProgram> StartProgram(const AnsiString& file, const AnsiString* parameters);
// Starts a program or document for the person at the desktop, not waited
// on: a setup that runs as an administrator hands it to the desktop's shell,
// so that it runs with the user's own rights (a game saving into the
// installation folder would otherwise save there as the administrator);
// where there is no such shell, it is started as StartProgram does. False
// when it could not be started.
bool StartProgramForUser(const AnsiString& file, const AnsiString& parameters);

}  // namespace qvp::platform
