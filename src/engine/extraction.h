#pragma once
// Writing a file group of the setup archive to disk.
#include <cstdint>
#include <optional>

#include "archive/pak.h"
#include "base/errors.h"
#include "base/types.h"

namespace qvp::engine {

class TSetupRun;

// An entry of the setup's own archive whose bytes are damaged: the setup
// file itself is broken, not the disk it writes to.
class DamagedSetupError : public Error {
 public:
  using Error::Error;
};

// The status line of a large entry moves on in steps of this size.
constexpr std::uint32_t kLargeEntryChunk = 26214400;

// The path an entry is written to below folder, or nothing when its name is
// absolute, carries a drive, a "..", a stream (":") or anything else that
// would land outside the folder.
std::optional<AnsiString> EntryTargetPath(const AnsiString& folder, const AnsiString& name);

// Writes every entry of the group below the folder, in table order, with a
// status line per entry and one progress step per file; each file is recorded
// for the uninstaller once it is written whole. Entries whose names point
// outside the folder are not written; they are reported and returned. A file
// that cannot be written is asked about (AskRetry) with its name and the
// system's reason until it is written or the question is declined; declined,
// the installation fails (SetupFailed) and the rest of the group is left.
// A file in use by another program is written beside it and replaced when
// the computer restarts (RestartNeeded): unattended at once, with a person
// once Retry did not help and the person agrees.
std::vector<AnsiString> ExtractGroup(TSetupRun& run, archive::TPak& pak, const AnsiString& folder,
                                     std::uint16_t group);
// Streams one entry of size bytes into the file, whose folder must exist,
// never holding it whole; a large one shows its progress on the status line.
// False when the file cannot be created or written whole, with the system's
// reason in *reason and whether the file was in use in *inUse when given;
// DamagedSetupError when the entry is damaged. A file cut short is removed.
bool WriteEntryFile(TSetupRun& run, archive::TPak& pak, const AnsiString& fileName, const AnsiString& name,
                    int index, std::uint64_t size, AnsiString* reason = nullptr, bool* inUse = nullptr);
// Writes the entry into a new file of ours beside fileName and has the system
// put it in fileName's place when the computer next restarts. The new file's
// path, or nothing (with the reason) when it cannot be written or the system
// refuses the replacement (which needs administrator rights).
std::optional<AnsiString> WriteEntryForRestart(TSetupRun& run, archive::TPak& pak, const AnsiString& fileName,
                                               const AnsiString& name, int index, std::uint64_t size,
                                               AnsiString* reason = nullptr);

}  // namespace qvp::engine
