#pragma once
// The choices an installation made, kept with its registration so that the
// next setup of the product (an upgrade, a repair) starts from them.
#include "base/types.h"
#include "platform/registry.h"

namespace qvp::engine {

class TSetupRun;

// The values under the product's Uninstall key: the chosen components and
// tasks, and every name the installation offered (so that a choice a newer
// setup adds keeps its default).
constexpr const char* kChosenComponentsValue = "Components";
constexpr const char* kChosenTasksValue = "Tasks";
constexpr const char* kOfferedChoicesValue = "ChoicesOffered";

// Writes the run's choices into the open registration key; nothing for a
// setup that offers none. False when the system refused a value.
bool RecordChoices(const TSetupRun& run, platform::RegistryKey& key);

// Sets the run's choices as the registered installation of shortName made
// them, for every choice that installation offered; the others keep their
// defaults. Nothing without a registration or recorded choices.
void ApplyRegisteredChoices(TSetupRun& run, const AnsiString& shortName);

}  // namespace qvp::engine
