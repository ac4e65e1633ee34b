#pragma once
// For tests of crash consistency on the host: every change the host layer
// makes to the disk (a write, a truncation, a file created, removed or
// renamed, a registry hive saved) is counted from 1, and one of them can be
// made to fail as a full disk or a killed process would have it.
#include <cstdint>

namespace qvp::platform::host {

enum class ChangeFault {
  None,
  // These changes fail (a write writes nothing); the ones after them go through.
  Fails,
  // The disk is full from this change on: a write still lands where it
  // needs no new space and stops at the file's end; anything else fails.
  DiskFull,
  // The process dies before this change: it and every later one never happen.
  Killed,
};

// The fault strikes at the change numbered at (1-based), and with Fails at
// the count changes from there; None clears it and restarts the count.
void SetChangeFault(ChangeFault fault, std::int64_t at, std::int64_t count = 1);
// Changes counted since the last SetChangeFault.
std::int64_t ChangeCount();

// For the backend: counts one change; false when it must not happen (a
// change that needs no new space, such as a removal, still happens on a full disk). A
// write asks with the bytes it may keep (room: its bytes inside the file)
// and gets back how many of them to write.
bool AllowChange(bool needsSpace);
std::uint64_t AllowWrite(std::uint64_t size, std::uint64_t room);

}  // namespace qvp::platform::host
