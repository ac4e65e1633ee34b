#pragma once
// The /LOG= file may be any file but the product's own: lines added to the
// install log would make it differ from its registered digest (and the
// product could no longer be uninstalled), and the uninstaller or an
// installed file would be damaged.
#include <optional>

#include "archive/setup_info.h"
#include "base/types.h"

namespace qvp::app {

// What the path names of the product's files (a short description), or
// nothing. The install log's records are read from the list given.
std::optional<AnsiString> ProductFileNamedByLog(const AnsiString& logPath, const archive::TSetupInfo& info,
                                                const AnsiString& executable, bool uninstalling);

}  // namespace qvp::app
