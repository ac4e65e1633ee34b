#pragma once
// Process, clock, memory, temporary folder and the system code page.
#include <cstdint>
#include <optional>
#include <vector>

#include "base/types.h"

namespace qvp::platform {

// The running program's own file.
AnsiString ExecutablePath();
// The path as the system resolves it: relative to the current folder, "." and ".." parts taken.
AnsiString FullPathName(const AnsiString& path);
// One spelling for one path, to compare: lower case, "\" for "/", no doubled
// separators (a network path keeps its leading pair).
AnsiString ComparablePath(const AnsiString& path);
// The user's temporary folder, with a trailing backslash.
AnsiString TempFolder();
// Milliseconds since some fixed moment; wraps like the system tick counter.
std::uint32_t TickCount();

// 8-bit text of the system code page to UTF-16 and back. Characters the code
// page cannot hold become the system's default character.
WideString AnsiToWide(const AnsiString& text);
AnsiString WideToAnsi(const WideString& text);
// The system's ANSI lower-casing (used for case-insensitive names).
AnsiString AnsiLowerCase(const AnsiString& text);
bool AnsiSameText(const AnsiString& a, const AnsiString& b);

// The system's (not the user's) default language identifier, such as 0x0409.
std::uint16_t SystemDefaultLangID();
// Total physical memory in bytes, as the system's memory status reports it.
std::uint64_t TotalPhysicalMemory();
// The processor's time-stamp counter.
std::uint64_t ReadTimeStampCounter();
// A number from the system's random source: for names and choices that must
// differ from run to run, not for secrets.
std::uint32_t RandomNumber();
void SleepMs(std::uint32_t milliseconds);
// The colour (red in the lowest byte) the user's scheme gives a system colour
// index (COLOR_BTNFACE is 15); 0 for an index the system does not know.
std::uint32_t SystemColour(std::uint32_t index);
// The system's message text for an error code, without a trailing line end.
AnsiString SystemErrorMessage(std::uint32_t code);
// The system's message text for the error the calling thread's last failed
// call left; read it before any other call can replace it.
AnsiString LastSystemErrorMessage();
// The calling thread's last failed call found the file in use: another
// program holds it open without sharing it, or has locked a part of it (not
// a missing right, a full disk or anything else). Read it at once, as above.
bool LastErrorIsFileInUse();

// Raises the process to the real-time class and the calling thread to
// time-critical priority; the destructor restores both (thread first).
class PriorityBoost {
 public:
  PriorityBoost();
  ~PriorityBoost();
  PriorityBoost(const PriorityBoost&) = delete;
  PriorityBoost& operator=(const PriorityBoost&) = delete;

 private:
  [[maybe_unused]] std::uint32_t processClass_ = 0;  // the host backend keeps no priorities
  [[maybe_unused]] int threadPriority_ = 0;
};

// Held while a program runs under one name: the first to take a name holds
// it until it ends; another taking the same name is told it is taken.
// Machine-wide names are seen by every user's programs, the others by the
// user's own session only. A program the holder started (and its own) takes
// the name too: it runs on the holder's behalf, as a setup's uninstaller of
// the old version does.
class RunningLock {
 public:
  static std::optional<RunningLock> Take(const AnsiString& name, bool machineWide);
  RunningLock(RunningLock&& other) noexcept;
  RunningLock& operator=(RunningLock&&) = delete;
  RunningLock(const RunningLock&) = delete;
  ~RunningLock();

 private:
  explicit RunningLock(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;
};

// Restricts DLL loading to the system folder, so that a DLL planted beside
// the program (in a downloads folder, say) is never loaded.
void HardenDllSearch();
// The command line as the system holds it, program name included.
AnsiString RawCommandLine(const std::vector<AnsiString>& argv);
// Ends the process at once with the exit code; no handler or clean-up runs.
[[noreturn]] void TerminateProcessNow(int exitCode);

}  // namespace qvp::platform
