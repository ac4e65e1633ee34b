#pragma once
// The worker that runs the compiled script, so that the window stays
// responsive. The window asks for a run and waits, pumping its messages,
// until the worker has finished it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace qvp::engine {

class TSetupThread {
 public:
  // Calls the command numbered command (1-based) on the line lineIndex.
  using LineDispatcher = std::function<void(std::int32_t command, std::int32_t lineIndex)>;

  explicit TSetupThread(LineDispatcher dispatch);
  ~TSetupThread();  // stops and waits for the thread
  TSetupThread(const TSetupThread&) = delete;
  TSetupThread& operator=(const TSetupThread&) = delete;

  void RequestStop() { StopRequested = true; }
  // The window's side of a run: CurrentLine := -1, RunRequested := true, then
  // wait until the worker clears it, calling pump and sleeping 1 ms per pass.
  void RunAndWait(const std::function<void()>& pump);

  std::atomic<bool> RunRequested{false};
  std::atomic<bool> StopRequested{false};

 private:
  void Execute();
  void RunScript();

  LineDispatcher dispatch_;
  std::thread thread_;
};

}  // namespace qvp::engine
