#pragma once
// The named placeholders of the language texts that stand for setup values.

#include "engine/run_state.h"

namespace qvp::app {

// Registers "<%SETUPTITLE%>", "<%SETUPSHORTTITLE%>", "<%CHANGELOG%>",
// "<%SPACEREQ%>", "<%SPACEAVA%>" and "<%LICENSE%>" (the license's entry, or
// empty) with
// the run's language strings, in that order, bound to the run's values.
void RegisterPlaceholders(engine::TSetupRun& run);

}  // namespace qvp::app
