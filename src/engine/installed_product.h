#pragma once
// The installed copy of a product, found by its registration before a
// setup's first page: where it lies, its version and its install log. A
// setup of the product upgrades or repairs it (and refuses to downgrade it
// unless its script allows that); a patch needs it.
#include <optional>

#include "base/types.h"
#include "uninstall/uninstall_list.h"

namespace qvp::engine {

class TSetupRun;

struct InstalledProduct {
  AnsiString ShortName;
  AnsiString Folder;     // without a closing backslash
  AnsiString Version;    // as registered; empty when none was
  AnsiString LogPrefix;  // the start of its install log's file name
};

// The product registered under shortName below the run's registration root
// (the machine's, or this user's for a setup for one user); nothing when it
// is not registered, or its registration names no folder an installation may use.
std::optional<InstalledProduct> FindInstalledProduct(const TSetupRun& run, const AnsiString& shortName);

// What a setup of the given version does to the copy installed.
enum class InstallKind { Fresh, Upgrade, Repair, Downgrade };
InstallKind KindOfInstallation(const std::optional<InstalledProduct>& installed, const AnsiString& version);
const char* InstallKindName(InstallKind kind);

// The installed copy's log, when its registration vouches for it: nothing
// when the log is missing or cannot be read, or when the registration holds
// no digest or another one (the folder is one ordinary users may write, and a
// log nobody vouches for is never acted on). Why, in *why.
std::optional<uninstall::TUninstallList> LoadInstalledLog(const TSetupRun& run,
                                                          const InstalledProduct& installed, AnsiString* why);

}  // namespace qvp::engine
