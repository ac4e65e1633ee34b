/*
 * Keeps one action with the run; RunEndAction takes it out under the lock but calls it unlocked,
 * so the action may register another.
 */
#include "engine/run_end.h"

#include <utility>

#include "engine/run_state.h"

namespace qvp::engine {

void SetRunEndAction(TSetupRun& run, std::function<void()> action) {
  std::lock_guard lock(run.EndActionLock);
  run.EndAction = std::move(action);
}

void RunEndAction(TSetupRun& run) {
  std::function<void()> action;
  {
    std::lock_guard lock(run.EndActionLock);
    action = std::exchange(run.EndAction, nullptr);
  }
  if (action) action();
}

}  // namespace qvp::engine
