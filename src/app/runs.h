#pragma once
// The installation run and the uninstallation run, one each for the wizard
// and for unattended runs. The caller says how to wait while the work goes
// on: a window passes a pump that keeps it painting; an unattended run
// passes none and waits.
#include <functional>
#include <optional>

#include "base/types.h"
#include "engine/setup_thread.h"

namespace qvp::app {

// The worker's dispatch: a compiled line's command, from the command table.
void DispatchLine(engine::TSetupRun& run, std::int32_t command, std::int32_t lineIndex);

// Called again and again while a run's worker works; empty: just wait.
using RunWaiting = std::function<void()>;

// Why the run's installation folder cannot be used, or nothing.
std::optional<AnsiString> InstallationFolderProblem(const engine::TSetupRun& run);
// The free space of the folder's drive, into the run's values; false
// when the folder names no drive or the drive cannot tell.
bool MeasureFreeSpace(engine::TSetupRun& run, const AnsiString& folder);

// The folder recorded first (so that it is removed last), the start and the
// end logged, the compiled script run on the worker in between. The run's
// outcome is in the run's state (SetupFailed, ArchiveFailed). The worker runs that run.
void InstallationRun(engine::TSetupRun& run, engine::TSetupThread& worker, const RunWaiting& waiting);

// The logged items removed on a thread of their own, then the registration;
// the start and the end logged. False when entries of the install log were
// refused (and reported): the log, the uninstaller and its registration stay,
// and the finaliser must not run.
bool UninstallationRun(engine::TSetupRun& run, const RunWaiting& waiting);

// Runs the body; an error that escapes it writes the error report of the
// run's setup under the stage name and ends the process (exit code 3).
void EndOnError(const engine::TSetupRun& run, const char* stage, const std::function<void()>& body) noexcept;

inline constexpr char kInstallationStage[] = "Installation Run";
inline constexpr char kUninstallationStage[] = "Uninstallation Run";

}  // namespace qvp::app
