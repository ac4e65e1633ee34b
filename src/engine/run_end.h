#pragma once
#include <functional>

namespace qvp::engine {

// What a run does after its last line: a command that put work off to the
// end of the run (an archive left open to be saved) registers it here. The
// run calls it once and clears it.
void SetRunEndAction(std::function<void()> action);
void RunEndAction();

}  // namespace qvp::engine
