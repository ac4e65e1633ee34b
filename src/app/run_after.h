#pragma once
// The program a setup offers to start once it has installed ("runafter"):
// a check box of the finish page, checked until the user clears it, and
// after an unattended run only when the line asks for it.
#include <optional>

#include "engine/run_state.h"

namespace qvp::app {

struct ProgramAfterFinishing {
  AnsiString Program;
  AnsiString Parameters;
  bool Unattended = false;  // also after /S and /SILENT
};

// The script's last "runafter" line, its path variables expanded; nothing without one.
std::optional<ProgramAfterFinishing> ProgramToRunAfterFinishing(const engine::TSetupRun& run);
// Starts it for the user at the desktop, not waited on; a program that cannot be started is logged.
void StartProgramAfterFinishing(const ProgramAfterFinishing& program);

}  // namespace qvp::app
