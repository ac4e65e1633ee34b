/*
 * Numbers the disk changes and decides which go ahead. AllowChange and AllowWrite each call
 * Strikes once, and it compares the new number with what SetChangeFault stored. The state is
 * shared by the whole process and its parts are loaded one by one, so set a fault while no other
 * thread makes changes.
 */
#include "platform/host/change_faults.h"

#include <atomic>

namespace qvp::platform::host {
namespace {

std::atomic<ChangeFault> g_fault{ChangeFault::None};
std::atomic<std::int64_t> g_at{0};
std::atomic<std::int64_t> g_count{0};
std::atomic<std::int64_t> g_failing{1};

// The fault in force for the change just counted.
ChangeFault Strikes() {
  const std::int64_t n = ++g_count;
  const ChangeFault fault = g_fault.load();
  if (fault == ChangeFault::None || n < g_at.load()) return ChangeFault::None;
  // With at 3 and count 2, changes 3 and 4 fail and change 5 goes through.
  if (fault == ChangeFault::Fails && n >= g_at.load() + g_failing.load()) return ChangeFault::None;
  // A full disk stays full; a killed process stays dead.
  return fault;
}

}  // namespace

void SetChangeFault(ChangeFault fault, std::int64_t at, std::int64_t count) {
  g_fault = fault;
  g_at = at;
  g_failing = count;
  g_count = 0;
}

std::int64_t ChangeCount() { return g_count.load(); }

bool AllowChange(bool needsSpace) {
  const ChangeFault fault = Strikes();
  return fault == ChangeFault::None || (fault == ChangeFault::DiskFull && !needsSpace);
}

std::uint64_t AllowWrite(std::uint64_t size, std::uint64_t room) {
  switch (Strikes()) {
    case ChangeFault::None:
      return size;
    case ChangeFault::Fails:
      return 0;
    case ChangeFault::DiskFull:
      // A write of 100 bytes with 30 inside the file keeps 30.
      return room < size ? room : size;
    case ChangeFault::Killed:
      return 0;
  }
  return 0;
}

}  // namespace qvp::platform::host
