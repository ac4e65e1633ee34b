#pragma once
// The installation run's shared flow state. The setup thread and the window
// thread both touch it, so every piece is atomic.
#include <atomic>
#include <cstdint>

namespace qvp::engine {

// The index of the line being executed; jump commands assign it (the thread adds one before each step).
extern std::atomic<std::int32_t> CurrentLine;
// Set by "failure": the run stops before the next line, and "execute" stops waiting.
extern std::atomic<bool> SetupFailed;
// Set with SetupFailed when an archive the script patches was refused or
// could not be written: an unattended run ends with the archive-error code.
extern std::atomic<bool> ArchiveFailed;
// Set when the application is closing: waits end.
extern std::atomic<bool> ApplicationTerminating;
// The bytes of the files this run extracted, for the size shown with the installed program.
extern std::atomic<std::uint64_t> InstalledBytes;

}  // namespace qvp::engine
