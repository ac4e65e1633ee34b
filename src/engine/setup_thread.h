#pragma once
// The worker that runs the compiled script, so that the window stays
// responsive. The window asks for a run and waits, pumping its messages,
// until the worker has finished it.
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/threads.h"

namespace qvp::engine {

class TSetupRun;

class TSetupThread {
 public:
  // Calls the command numbered command (1-based) on the line lineIndex of the run's script.
  using LineDispatcher = std::function<void(TSetupRun& run, std::int32_t command, std::int32_t lineIndex)>;

  // Runs the run's compiled script; the run outlives the thread.
  TSetupThread(TSetupRun& run, LineDispatcher dispatch);
  ~TSetupThread();  // stops and waits for the thread
  TSetupThread(const TSetupThread&) = delete;
  TSetupThread& operator=(const TSetupThread&) = delete;

  void RequestStop();
  // Starts a run of the script from its first line (CurrentLine := -1) and returns.
  void RequestRun();
  // The window's side of a run: starts it, then waits until the worker has
  // finished it. With a pump, calls it until then (the pump waits for the
  // window's messages itself); without one, sleeps until the run ends.
  void RunAndWait(const std::function<void()>& pump);

 private:
  void Execute();
  void RunScript();
  bool RunRequested();

  TSetupRun& run_;
  LineDispatcher dispatch_;
  // The worker sleeps until it is asked for a run or to stop, instead of
  // waking every millisecond: under Wine each wake costs a server round trip
  // that the thread writing the files then waits behind.
  platform::Mutex mutex_;
  platform::ConditionVariable changed_;
  bool runRequested_ = false;
  bool stopRequested_ = false;
  std::optional<platform::Thread> thread_;  // last: started once the rest is in place
};

}  // namespace qvp::engine
