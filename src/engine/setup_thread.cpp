#include "engine/setup_thread.h"

#include <exception>

#include "diagnostics/error_log.h"
#include "diagnostics/run_log.h"
#include "engine/folders.h"
#include "engine/installation.h"
#include "engine/run_end.h"
#include "engine/run_state.h"
#include "engine/running_log.h"
#include "engine/uninstaller.h"
#include "platform/shell.h"

namespace qvp::engine {

TSetupThread::TSetupThread(TSetupRun& run, LineDispatcher dispatch)
    : run_(run), dispatch_(std::move(dispatch)) {
  thread_.emplace([this] { Execute(); });
}

TSetupThread::~TSetupThread() {
  // The application is ending: a program the script waits for no longer holds the thread.
  run_.ApplicationTerminating = true;
  RequestStop();
  if (thread_) thread_->Join();
}

void TSetupThread::RequestStop() {
  {
    const std::lock_guard lock(mutex_);
    stopRequested_ = true;
  }
  changed_.NotifyAll();
}

void TSetupThread::RequestRun() {
  run_.CurrentLine = -1;
  {
    const std::lock_guard lock(mutex_);
    runRequested_ = true;
  }
  changed_.NotifyAll();
}

bool TSetupThread::RunRequested() {
  const std::lock_guard lock(mutex_);
  return runRequested_;
}

void TSetupThread::RunAndWait(const std::function<void()>& pump) {
  RequestRun();
  if (!pump) {
    std::unique_lock lock(mutex_);
    changed_.Wait(lock, [this] { return !runRequested_; });
    return;
  }
  while (RunRequested()) pump();
}

void TSetupThread::Execute() {
  try {
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        changed_.Wait(lock, [this] { return runRequested_ || stopRequested_; });
        if (stopRequested_) return;
      }
      RunScript();
      {
        const std::lock_guard lock(mutex_);
        runRequested_ = false;
      }
      changed_.NotifyAll();
    }
  } catch (const std::exception& e) {
    diagnostics::WriteErrorLog(run_.SetupInfoFile.Info, run_.SetupArchive.get(), e.what(),
                               "Setup Thread");  // reports and ends the process
  } catch (...) {
    diagnostics::WriteErrorLog(run_.SetupInfoFile.Info, run_.SetupArchive.get(), "Unknown error",
                               "Setup Thread");
  }
}

void TSetupThread::RunScript() {
  platform::ComApartment com;  // the shortcut commands need it on this thread
  const auto& lines = run_.CompiledLines.Lines;
  run_.Journal.Begin(run_.InstallFolder());
  BeginRunningLog(run_);
  if (!lines.empty()) {
    const auto last = static_cast<std::int32_t>(lines.size()) - 1;
    do {
      if (run_.WaitWhilePausedOrCancelled()) break;
      const std::int32_t index = ++run_.CurrentLine;
      if (index >= 0 && index <= last) {
        const archive::TCompLine& line = lines[static_cast<std::size_t>(index)];
        if (line.Command > 0) dispatch_(run_, line.Command, line.LineIndex);
      }
      KeepRunningLogCurrent(run_);
    } while (run_.CurrentLine < last && !run_.SetupFailed);
  }
  RunEndAction(run_);
  // A question whether to cancel, asked while the last line ran, is answered first.
  run_.WaitWhilePausedOrCancelled();
  // A run that was cancelled or failed leaves the machine as it found it.
  if (run_.SetupFailed && run_.Journal.Active())
    RollBackInstallation(run_);
  else
    EndInstallation(run_);
}

}  // namespace qvp::engine
