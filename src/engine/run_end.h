#pragma once
#include <functional>

namespace qvp::engine {

class TSetupRun;

// What a run does after its last line: a command that put work off to the
// end of the run (an archive left open to be saved) registers it with the
// run. The run calls it once and clears it.
void SetRunEndAction(TSetupRun& run, std::function<void()> action);
void RunEndAction(TSetupRun& run);

}  // namespace qvp::engine
