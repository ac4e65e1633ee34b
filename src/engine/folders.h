#pragma once
// Folders as the setup makes and removes them: created with every missing
// parent recorded for the uninstaller, and trees deleted without following a
// link.
#include <vector>

#include "base/types.h"

namespace qvp::engine {

class TSetupRun;

// Creates every missing folder of an absolute drive path (C:\A\B) and records
// each one it created in the run's uninstall list. Other paths create nothing.
// False when a part of the path is a link (symbolic link, junction): nothing
// is made beyond it, and nothing should be written there.
bool ForceDirectoriesLogged(TSetupRun& run, const AnsiString& path);
// Takes away what someone could have planted under a file's name before the
// setup writes there: a link goes itself, and a file of more than one name
// (a second name of another's file) loses this one, so that what is written
// lands in a file of its own. False when that cannot be done.
bool RemovePlantedAt(const AnsiString& path);
// Before the setup writes a file whose folders are made: RemovePlantedAt,
// then what stands there kept aside for a rollback (engine/run_journal.h).
// False when what was planted cannot go: nothing may be written there.
bool ReadyNameForWrite(TSetupRun& run, const AnsiString& path);
// Before the setup writes a file: its folders made (and recorded), none of
// them through a link, and ReadyNameForWrite. False: nothing may be written there.
bool ClearWayForFile(TSetupRun& run, const AnsiString& path);
// Deletes a folder with everything below it. Links (symbolic links,
// junctions) are removed themselves and never walked into. What cannot be
// removed (a file in use, a read-only file) is left behind and the walk goes
// on; the paths left behind are returned. Below ownFolder (the installation
// folder) the tree is reached through the folders opened on the way from it,
// never by path; a way through a link leaves the tree alone (returned).
std::vector<AnsiString> DeleteFolderTree(const AnsiString& path, const AnsiString& ownFolder = {});
// The folder part of a path: everything before its last backslash.
AnsiString FolderOf(const AnsiString& path);

}  // namespace qvp::engine
