#pragma once
// The named placeholders of the language texts that stand for setup values.

namespace qvp::app {

// Registers "<%SETUPTITLE%>", "<%SETUPSHORTTITLE%>", "<%CHANGELOG%>",
// "<%SPACEREQ%>" and "<%SPACEAVA%>" with the language strings, in that order.
void RegisterPlaceholders();

}  // namespace qvp::app
