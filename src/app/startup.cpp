#include "app/startup.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "app/verification.h"
#include "archive/pak.h"
#include "archive/process_objects.h"
#include "diagnostics/error_log.h"
#include "diagnostics/run_log.h"
#include "engine/cd_drive.h"
#include "engine/hooks.h"
#include "engine/run_state.h"
#include "platform/dialogs.h"
#include "platform/file.h"
#include "platform/system.h"
#include "ui/verify_view.h"

namespace qvp::app {
namespace {

class Startup {
 public:
  explicit Startup(StartupState& state) : state_(state) {}

  int Run() {
    ui::VerifyView& view = *view_;
    view.SetStatus("Loading Header");
    view.SetProgress(0, 100);
    view.Repaint();

    OpenArchive();
    archive::TPak& pak = *archive::SetupArchive();
    if (!pak.IsArchive()) return Fail("Invalid Setup Header. No Contents or Corrupted Contents.", "Error");

    try {
      if (!VerifyEntries(pak)) return kExitStartupError;
    } catch (const std::exception& e) {
      diagnostics::WriteErrorLog(e.what(), "Verification Stage");
    }

    state_.CDDrive = engine::FindCDDrive();
    std::uint32_t size = 0;
    std::optional<Buffer> info = pak.ExtractByName("SetupInfo", 0, size);
    if (!info) return Fail("Error: Setup Information Missing. Setup is corrupt", "Verification Error");
    archive::SetupInfoFile().ReadSetupInfo(info->data(), static_cast<std::uint32_t>(info->size()));
    return CompleteStartup(state_);
  }

  void ShowVerifyWindow() {
    view_ = state_.Line.Unattended ? ui::CreateHeadlessVerifyView() : ui::CreateVerifyWindow();
  }

 private:
  void OpenArchive() {
    // A setup file named first on the command line stands in for our own file.
    AnsiString path = state_.ExecutablePath;
    const auto& params = state_.Line.Params;
    if (!params.empty() && platform::FileExists(params[0])) {
      path = params[0];
      state_.ExternalArchive = true;
    }
    auto pak = std::make_unique<archive::TPak>(path, false, false);
    pak->SetReporter(ShowReport);
    archive::SetSetupArchive(std::move(pak));
  }

  bool VerifyEntries(archive::TPak& pak) {
    const int failed = VerifyArchive(pak, *view_);
    state_.VerifyFailed = failed >= 0;
    if (state_.VerifyFailed) {
      Fail("Error: Verification Failed. Setup is corrupt.\rID: " + std::to_string(failed) +
               " Filename: " + pak.Entry(failed)->Name,
           "Verification Error");
      return false;
    }
    view_.reset();
    return true;
  }

  int Fail(const AnsiString& text, const AnsiString& caption) {
    view_.reset();  // the window goes before the message
    return ReportStartupFailure(state_, text, caption);
  }

  StartupState& state_;
  std::unique_ptr<ui::VerifyView> view_;
};

// The exit code goes on record, and the log is complete.
int Ended(int code) {
  diagnostics::RunLog("Ended with exit code " + std::to_string(code));
  diagnostics::CloseRunLog();
  return code;
}

// Opens the /LOG= file first, so that even a refused command line is on record.
std::optional<AnsiString> StartRunLog(const CommandLine& line, const AnsiString& rawCommandLine) {
  if (!line.LogFile || line.LogFile->empty()) return std::nullopt;
  if (const auto problem = LogFileProblem(line)) return problem;
  AnsiString reason;
  if (!diagnostics::OpenRunLog(*line.LogFile, &reason))
    return "Error: cannot write the log file \"" + *line.LogFile + "\"\r" + reason;
  diagnostics::RunLog("Started: " + rawCommandLine);
  return std::nullopt;
}

}  // namespace

// Unattended, the printing responder answers Cancel: the run fails instead of
// retrying forever. A warning, not a stop: the user can set the cause right.
bool AskRetryCancel(const AnsiString& text, const AnsiString& caption) {
  const bool retry =
      platform::ShowMessageBox(text, caption, platform::MessageButtons::RetryCancel,
                               platform::MessageIcon::Warning) == platform::MessageResult::Retry;
  diagnostics::RunLog(caption + ": " + text + (retry ? " (tried again)" : " (given up)"));
  return retry;
}

void ShowReport(const AnsiString& text, const AnsiString& caption) {
  diagnostics::RunLog(caption + ": " + text);
  platform::ShowMessageBox(text, caption, platform::MessageButtons::Ok, platform::MessageIcon::Error);
}

int ReportStartupFailure(const StartupState& state, const AnsiString& text, const AnsiString& caption) {
  diagnostics::RunLog(caption + ": " + text);
  platform::ShowMessageBox(text, caption);
  return state.Line.Unattended ? kExitStartupError : kExitDone;
}

int RunSetup(const std::vector<AnsiString>& params, const AnsiString& rawCommandLine) {
  StartupState state;
  // However the run ends, a program the script still waits for no longer holds it.
  struct Terminating {
    ~Terminating() { engine::ApplicationTerminating = true; }
  } terminating;
  try {
    state.Line = ParseCommandLine(params, rawCommandLine);
    diagnostics::SetErrorLogSettings({params, state.Line.Unattended});
    // Unattended runs show no dialog: the text goes to stderr and the default answer is taken.
    if (state.Line.Unattended) platform::SetMessageBoxResponder(platform::PrintingResponder());
    engine::SetReporter(ShowReport);
    engine::SetRetryQuestion(AskRetryCancel);
    engine::SetFatalEnd([unattended = state.Line.Unattended](const AnsiString& text, bool shown) {
      diagnostics::RunLog("Error: " + text);
      if (!shown)
        platform::ShowMessageBox(text, "Error", platform::MessageButtons::Ok, platform::MessageIcon::Error);
      platform::TerminateProcessNow(Ended(unattended ? kExitStartupError : kExitDone));
    });
    if (state.Line.Help) {
      platform::ShowMessageBox(CommandLineUsage(), "Setup");
      return kExitDone;
    }
    if (const auto problem = StartRunLog(state.Line, rawCommandLine))
      return ReportStartupFailure(state, *problem, "Setup Error");
    if (const auto problem = CommandLineProblem(state.Line))
      return Ended(ReportStartupFailure(state, *problem, "Setup Error"));
    state.SystemLanguage = platform::SystemDefaultLangID();
    state.ExecutablePath = platform::ExecutablePath();
    Startup startup(state);
    startup.ShowVerifyWindow();
    const int code = startup.Run();
    return Ended(state.Line.Unattended ? code : kExitDone);
  } catch (const std::exception& e) {
    diagnostics::RunLog("Error: " + AnsiString(e.what()));
    diagnostics::CloseRunLog();
    diagnostics::WriteErrorLog(e.what(), "");
  } catch (...) {
    diagnostics::CloseRunLog();
    diagnostics::WriteErrorLog("Unknown error", "");
  }
}

}  // namespace qvp::app
