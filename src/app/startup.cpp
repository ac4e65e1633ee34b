#include "app/startup.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "app/setup_channel.h"
#include "app/verification.h"
#include "archive/pak.h"
#include "base/text.h"
#include "diagnostics/error_log.h"
#include "diagnostics/run_log.h"
#include "engine/cd_drive.h"
#include "engine/folders.h"
#include "engine/run_state.h"
#include "gamearchive/pak_system.h"
#include "platform/file.h"
#include "platform/signature.h"
#include "platform/system.h"
#include "ui/verify_view.h"

namespace qvp::app {
namespace {

class Startup {
 public:
  Startup(engine::TSetupRun& run, StartupState& state) : run_(run), state_(state) {}

  int Run() {
    ui::VerifyView& view = *view_;
    view.SetStatus("Loading Header");
    view.SetProgress(0, 100);
    view.Repaint();

    OpenArchive();
    if (state_.ExternalArchive)
      if (const auto refused = UntrustedNamedSetup()) return Fail(*refused, "Setup Error");
    archive::TPak& pak = *run_.SetupArchive;
    if (!pak.IsArchive()) return Fail("Invalid Setup Header. No Contents or Corrupted Contents.", "Error");
    // Each data file as it should be, or the user puts it right (the next
    // disc, a download finished) and tries again; nothing has been written.
    while (const auto problem = pak.OpenDataFiles()) {
      if (!run_.Channel().AskRetry(problem->Message(), "Setup Error")) {
        view_.reset();
        return state_.Line.Unattended ? kExitStartupError : kExitDone;
      }
    }

    try {
      if (!VerifyEntries(pak)) return kExitStartupError;
    } catch (const std::exception& e) {
      diagnostics::WriteErrorLog(run_.SetupInfoFile.Info, run_.SetupArchive.get(), e.what(),
                                 "Verification Stage");
    }

    state_.CDDrive = engine::FindCDDrive();
    std::uint32_t size = 0;
    std::optional<Buffer> info = pak.ExtractByName("SetupInfo", 0, size);
    if (!info) return Fail("Error: Setup Information Missing. Setup is corrupt", "Verification Error");
    archive::TSetupInfo& read =
        run_.SetupInfoFile.ReadSetupInfo(info->data(), static_cast<std::uint32_t>(info->size()));
    // An uninstaller removes from the folder its installation wrote into it;
    // one made when the setup was built knows its folder by where it lies.
    // (An installation takes its folder once the special folders are known.)
    if (read.UninstallMode == 1)
      run_.SetInstallFolder(read.InstallDir.empty() ? engine::FolderOf(pak.FileName()) : read.InstallDir);
    return CompleteStartup(run_, state_);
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
    // Held from here on: what is verified and trusted is what is installed.
    auto pak = std::make_unique<archive::TPak>(path, state_.ExternalArchive);
    pak->SetChannel(&run_.Channel());
    run_.SetupArchive = std::move(pak);
  }

  // A signed setup is trusted for its signature: it installs another setup
  // file only when that one is signed by the same signer and its signature
  // holds for its bytes. An unsigned program promises nothing and takes any.
  std::optional<AnsiString> UntrustedNamedSetup() const {
    using platform::FileSignature;
    const FileSignature own = platform::ReadFileSignature(state_.ExecutablePath);
    if (own.Check == FileSignature::State::Unsigned) return std::nullopt;
    const AnsiString& named = run_.SetupArchive->FileName();
    const FileSignature other = platform::ReadFileSignature(named);
    const char* why = nullptr;
    if (own.Check != FileSignature::State::Holds)
      why = "this setup's own signature does not hold";
    else if (other.Check == FileSignature::State::Unsigned)
      why = "it is not signed";
    else if (other.Check != FileSignature::State::Holds)
      why = "its signature does not hold for its bytes";
    else if (other.Signer != own.Signer)
      why = "it is signed by someone else";
    if (!why) return std::nullopt;
    return "Error: this setup is signed, and opens another setup file only when that file is signed by the "
           "same publisher and its signature holds. \"" +
           named + "\" is refused: " + why + ". Nothing was installed or removed.";
  }

  bool VerifyEntries(archive::TPak& pak) {
    const int failed = VerifyArchive(pak, *view_);
    state_.VerifyFailed = failed >= 0;
    if (state_.VerifyFailed) {
      Fail("Error: Verification Failed. Setup is corrupt.\rID: " + std::to_string(failed) +
               " Filename: " + pak.Entry(failed)->Name +
               (pak.DataFileCount() > 0 ? "\rIn: " + pak.LastDamagedFile() : AnsiString()),
           "Verification Error");
      return false;
    }
    view_.reset();
    return true;
  }

  int Fail(const AnsiString& text, const AnsiString& caption) {
    view_.reset();  // the window goes before the message
    return ReportStartupFailure(run_, state_, text, caption);
  }

  engine::TSetupRun& run_;
  StartupState& state_;
  std::unique_ptr<ui::VerifyView> view_;
};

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

int ReportStartupFailure(const engine::TSetupRun& run, const StartupState& state, const AnsiString& text,
                         const AnsiString& caption) {
  run.Channel().Tell(text, caption);
  return WantsExitCodes(state.Line) ? kExitStartupError : kExitDone;
}

int RunSetup(engine::TSetupRun& run, const std::vector<AnsiString>& params,
             const AnsiString& rawCommandLine) {
  StartupState state;
  // However the run ends, a program the script still waits for no longer holds it.
  struct Terminating {
    engine::TSetupRun& Run;
    ~Terminating() { Run.ApplicationTerminating = true; }
  } terminating{run};
  try {
    state.Line = ParseCommandLine(params, rawCommandLine);
    diagnostics::SetErrorLogSettings({params, state.Line.Unattended});
    if (!state.Line.Unknown.empty()) {
      // Never a window: a switch of another program comes from a script, and
      // nobody may be there to close one. Nothing is written, not even a log.
      SetupChannel(true).Tell(UnknownSwitchText(state.Line), "Setup Error");
      return kExitStartupError;
    }
    // Everything the run tells or asks goes one way: boxes, or lines on stderr
    // when unattended or when message boxes are suppressed.
    SetupChannel channel(state.Line.Unattended || state.Line.SuppressMessageBoxes);
    run.SetChannel(&channel);
    // Nothing keeps the channel once the run is over.
    struct ChannelReset {
      engine::TSetupRun& Run;
      ~ChannelReset() {
        Run.SetChannel(nullptr);
        gamearchive::PakSystem().SetChannel(nullptr);
        if (archive::TPak* pak = Run.SetupArchive.get()) pak->SetChannel(nullptr);
      }
    } channelReset{run};
    if (state.Line.Help) {
      channel.Inform(CommandLineUsage(), "Setup");
      return kExitDone;
    }
    if (const auto problem = StartRunLog(state.Line, rawCommandLine))
      return ReportStartupFailure(run, state, *problem, "Setup Error");
    if (const auto problem = CommandLineProblem(state.Line))
      return EndRunLog(ReportStartupFailure(run, state, *problem, "Setup Error"));
    state.SystemLanguage = platform::SystemDefaultLangID();
    state.ExecutablePath = platform::ExecutablePath();
    Startup startup(run, state);
    startup.ShowVerifyWindow();
    const int code = startup.Run();
    return EndRunLog(WantsExitCodes(state.Line) || state.CommandLineRefused ? code : kExitDone);
  } catch (const std::exception& e) {
    diagnostics::RunLog("Error: " + AnsiString(e.what()));
    diagnostics::CloseRunLog();
    diagnostics::WriteErrorLog(run.SetupInfoFile.Info, run.SetupArchive.get(), e.what(), "");
  } catch (...) {
    diagnostics::CloseRunLog();
    diagnostics::WriteErrorLog(run.SetupInfoFile.Info, run.SetupArchive.get(), "Unknown error", "");
  }
}

}  // namespace qvp::app
