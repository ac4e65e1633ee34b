#pragma once
// The /LOG= file may be any file but the product's own: lines added to the
// install log would make it differ from its registered digest (and the
// product could no longer be uninstalled), and the uninstaller or an
// installed file would be damaged.
#include <optional>

#include "base/types.h"
#include "engine/run_state.h"
#include "platform/file.h"

namespace qvp::app {

// What the path names of the product's files (a short description), or
// nothing. An uninstaller's records are the run's list; an installation reads
// the log an earlier one left in the run's folder.
// The log is compared by its path as given and as resolved (finalPath), and
// by identity with the product's own files.
std::optional<AnsiString> ProductFileNamedByLog(const engine::TSetupRun& run, const AnsiString& logPath,
                                                const std::optional<AnsiString>& finalPath,
                                                const std::optional<platform::FileIdentity>& identity,
                                                const AnsiString& executable, bool uninstalling);

}  // namespace qvp::app
