#pragma once
// The script's registry keys: made with a record of which ones this run made,
// so that the uninstaller can take them away once they are empty, and
// removed only where they are the product's own.
#include <optional>

#include "base/types.h"
#include "engine/per_user.h"
#include "platform/registry.h"

namespace qvp::engine {

class TSetupRun;

// Opens the place's key for writing, making it and any key above it that is
// not there yet; each key it made goes into the uninstall list.
std::optional<platform::RegistryKey> CreateKeyLogged(TSetupRun& run, const RegistryPlace& place);

// Why a script may not remove this key, or nothing: only a key of a product's
// own below Software (HKLM\Software\Publisher\..., HKCU\Software\Product), never
// a root, Software itself, or the keys the system and every program share
// (Microsoft, Classes, Policies, Clients, ...).
std::optional<AnsiString> ProductKeyProblem(const AnsiString& root, const AnsiString& key);

}  // namespace qvp::engine
