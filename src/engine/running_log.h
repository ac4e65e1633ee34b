#pragma once
// Keeps the install log and the uninstaller on disk while an installation
// runs, so that a run that is killed leaves what it wrote recorded: the
// uninstaller it leaves removes it, and the setup run again completes it.
// The log at the end of a run is the one the run would write without this
// (with, after an interrupted run, that run's entries added);
// the in-between logs hold the list so far and the files of a group about to
// be extracted (those not there yet, and their folders).
#include <cstddef>
#include <cstdint>

#include "archive/pak.h"
#include "base/types.h"
#include "uninstall/uninstall_list.h"

namespace qvp::engine {

class TSetupRun;

// Where the run's in-between log stands (TSetupRun::Log).
struct RunningLog {
  bool Active = false;
  bool UninstallerWritten = false;
  bool MarkedIncomplete = false;
  std::uint32_t SavedAt = 0;
  std::size_t SavedSize = 0;        // the list's length at the last save
  uninstall::TUninstallList Ahead;  // files about to be written, and their folders
};

// Before the first line. When the run updates an installed copy whose log
// was read (TSetupRun::Previous), the in-between logs hold that log's entries
// too, and its uninstaller reads them. Otherwise another run's complete log
// at the log's place (a product whose log the script may load) is never
// replaced before the end; what the log of an interrupted run of this
// product records joins this run's list, so that its files are finished or
// removed too.
void BeginRunningLog(TSetupRun& run);
// After each line: writes the log when the list has grown and a while has passed.
void KeepRunningLogCurrent(TSetupRun& run);
// Before a group's files are written into folder: the files that are not there
// yet go on record first. Creates folder (as writing its first file would).
void RecordGroupAhead(TSetupRun& run, archive::TPak& pak, const AnsiString& folder, std::uint16_t group);
// After the run's own log and uninstaller are written: the run is complete.
void EndRunningLog(TSetupRun& run);

}  // namespace qvp::engine
