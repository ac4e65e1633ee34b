#include "app/wizard.h"

#include <atomic>

#include "app/command_line.h"
#include "app/startup.h"
#include "app/uninstall_run.h"
#include "archive/process_objects.h"
#include "base/format.h"
#include "base/text.h"
#include "commands/command.h"
#include "diagnostics/error_log.h"
#include "diagnostics/run_log.h"
#include "engine/install_folder.h"
#include "engine/path_vars.h"
#include "engine/run_state.h"
#include "engine/uninstaller.h"
#include "platform/drives.h"
#include "platform/file.h"
#include "platform/system.h"
#include "platform/threads.h"
#include "texts/languages.h"
#include "ui/pages/folder_tree_sync.h"
#include "ui/pages/grad_gauge.h"
#include "uninstall/uninstall_list.h"

namespace qvp::app {
namespace {

using ui::kPageFinish;
using ui::kPageInstallDir;
using ui::kPagePatch;
using ui::kPagePatching;
using ui::kPageUninstall;

// Drives the installation folder may not be on: unknown, rootless, CD-ROM, RAM disk.
bool RefusedDrive(const AnsiString& path) {
  const platform::DriveType type = platform::DriveTypeOf(path.substr(0, 3));
  return type == platform::DriveType::Unknown || type == platform::DriveType::NoRootDir ||
         type == platform::DriveType::CDRom || type == platform::DriveType::RamDisk;
}

// While a run goes on, the window sleeps until a message comes, and looks
// whether the run has ended at least this often.
constexpr std::uint32_t kRunCheckMs = 10;

WideString Number(std::uint64_t n) { return platform::AnsiToWide(std::to_string(n)); }

// The stage names of the error report for the wizard's two runs; the other
// handlers report with none, as start-up's outer handler does.
constexpr char kInstallationStage[] = "Installation Run";
constexpr char kUninstallationStage[] = "Uninstallation Run";

// The wizard's handlers are called from the window's message dispatch, which
// must not see an exception, and swallowing one there could leave a run half
// done with a window nobody can close: an error ends the process with its report.
template <typename Body>
void EndOnError(const char* stage, Body&& body) noexcept {
  try {
    body();
  } catch (const std::exception& e) {
    diagnostics::WriteErrorLog(e.what(), stage);
  } catch (...) {
    diagnostics::WriteErrorLog("Unknown error", stage);
  }
}

}  // namespace

void TFrmMain::Progress::ShowStatus(const WideString& text) {
  frame_.Post([this, text] {
    if (named_.StatusLabel) named_.StatusLabel->SetText(text);
  });
}

void TFrmMain::Progress::ShowFinish(const WideString& text, bool) {
  frame_.Post([this, text] {
    if (named_.FinishText) named_.FinishText->SetText(text);
  });
}

void TFrmMain::Progress::ShowProgress(std::uint32_t position) {
  frame_.Post([this, position] {
    if (named_.ProgressBar && named_.ProgressBar->Gauge())
      named_.ProgressBar->Gauge()->SetProgress(static_cast<std::int32_t>(position));
  });
}

TFrmMain::TFrmMain(ui::WizardFrame& frame)
    : frame_(frame),
      environment_{frame.PageFactory(),
                   [](const AnsiString& name) -> std::optional<Buffer> {
                     std::uint32_t size = 0;
                     archive::TPak* pak = archive::SetupArchive();
                     return pak ? pak->ExtractByName(name, 0, size) : std::nullopt;
                   },
                   [](const AnsiString& text, const AnsiString& caption) { ShowReport(text, caption); },
                   {}},
      progress_(frame, named_) {
  pages_ = std::make_unique<ui::TSEPageControl>(
      environment_, ui::WizardButtons{frame.BackButton(), frame.NextButton(), frame.CancelButton(),
                                      frame.LanguageButton()});
  worker_ = std::make_unique<engine::TSetupThread>([](std::int32_t command, std::int32_t lineIndex) {
    commands::TCommandList& table = commands::CommandList();
    if (command <= table.Count()) table.At(command - 1).SFXProcess(lineIndex);
  });
  ui::WizardEvents events;
  events.Back = [this] { EndOnError("", [this] { BackButtonClick(); }); };
  events.Next = [this] { EndOnError("", [this] { NextButtonClick(); }); };
  events.Cancel = [this] { EndOnError("", [this] { CancelButtonClick(); }); };
  events.LanguageChosen = [this](int index) { EndOnError("", [this, index] { LanguageChosen(index); }); };
  frame_.SetEvents(std::move(events));
  engine::SetProgressView(&progress_);
}

TFrmMain::~TFrmMain() {
  engine::SetProgressView(nullptr);
  worker_.reset();
}

bool TFrmMain::Failed() const { return engine::SetupFailed || uninstallRefused_; }

std::uint8_t TFrmMain::CurrentType() const {
  if (pages_->Pages.empty()) return 0;
  return pages_->Pages[static_cast<std::size_t>(pages_->CurrentPage)]->PageType;
}

bool TFrmMain::SetPagesUp() {
  archive::TSetupInfo& info = archive::SetupInfoFile().Info;
  const WideString title = info.UninstallMode == 1 ? platform::AnsiToWide(info.SetupShortName) + u" " +
                                                         texts::Languages().GetText(texts::kTextUninstallWord)
                                                   : platform::AnsiToWide(info.SetupName);
  frame_.SetCaption(u" " + title);
  pages_->LoadPages("Pages.txt");
  if (pages_->Pages.empty()) return false;
  frame_.SetPageColour(pages_->PageColour);
  named_ = ui::FindNamedControls(*pages_);
  info.InstallDir = engine::ExpandPathVars(info.InstallDir);
  if (named_.InstallDirTree) {
    named_.InstallDirTree->SetChangeHandler([this] { EndOnError("", [this] { ShellTreeViewChange(); }); });
    SynchroniseTree(info.InstallDir, false);
  }
  if (named_.InstallDirEdit) {
    named_.InstallDirEdit->SetText(platform::AnsiToWide(engine::ExpandPathVars(info.InstallDir)));
    named_.InstallDirEdit->SetChangeHandler([this] { EndOnError("", [this] { InstallDir_Edit_Change(); }); });
  }
  frame_.BackButton().SetText(texts::Languages().GetText(texts::kTextBack));
  frame_.NextButton().SetText(texts::Languages().GetText(texts::kTextNext));
  frame_.CancelButton().SetText(texts::Languages().GetText(texts::kTextCancel));
  SetupLanguages();
  return true;
}

void TFrmMain::SetupLanguages() {
  texts::TLanguages& languages = texts::Languages();
  if (languages.Count() > 0 && languages.CurrentIndex >= 0)
    frame_.LanguageButton().SetText(languages.Language(languages.CurrentIndex).Name);
  if (languages.Count() <= 1) frame_.LanguageButton().SetVisible(false);
  SetupCheckedLanguage();
}

// The menu holds every language, the current one checked.
void TFrmMain::SetupCheckedLanguage() {
  std::vector<WideString> names;
  for (int i = 0; i < texts::Languages().Count(); ++i) names.push_back(texts::Languages().Language(i).Name);
  frame_.SetLanguageMenu(names, texts::Languages().CurrentIndex);
}

void TFrmMain::LanguageChosen(int index) {
  texts::TLanguages& languages = texts::Languages();
  if (index < 0 || index >= languages.Count()) return;
  languages.CurrentIndex = index;
  frame_.LanguageButton().SetText(languages.Language(index).Name);
  SetupCheckedLanguage();
  frame_.BackButton().SetText(languages.GetText(texts::kTextBack));
  frame_.NextButton().SetText(languages.GetText(texts::kTextNext));
  frame_.CancelButton().SetText(languages.GetText(texts::kTextCancel));
  pages_->ShowPage(pages_->CurrentPage);
  pages_->RefreshTexts();
}

void TFrmMain::BackButtonClick() {
  if (!working_) pages_->ShowPage(pages_->CurrentPage - 1);
}

void TFrmMain::CancelButtonClick() {
  if (FormCloseQuery()) frame_.Close();
}

void TFrmMain::NextButtonClick() {
  if (working_ || !frame_.NextButton().Enabled() || !frame_.NextButton().Visible()) return;
  pages_->ShowPage(pages_->CurrentPage + 1);
  engine::EngineValues& values = engine::Values();
  switch (CurrentType()) {
    case kPageInstallDir:
      if (!folderPageEntered_) {
        folderPageEntered_ = true;
        if (named_.InstallDirEdit)
          named_.InstallDirEdit->SetText(platform::AnsiToWide(archive::SetupInfoFile().Info.InstallDir));
      }
      InstallDir_Edit_Change();
      break;
    case kPagePatch:
      // The true figure, not the one wrapped for display.
      if (values.SpaceAvailable < values.SpaceNeeded) frame_.NextButton().SetEnabled(false);
      if (named_.SpaceAvailable) named_.SpaceAvailable->SetText(texts::ResolveDisplayText(u"<LANG7>"));
      break;
    case kPagePatching:
      RunInstallation();
      break;
    case kPageFinish:
      frame_.Close();
      break;
    case kPageUninstall:
      RunUninstallation();
      break;
    default:
      break;
  }
}

void TFrmMain::InstallDir_Edit_Change() {
  if (!named_.InstallDirEdit) return;
  // "/" is read as "\", as /D= reads it.
  const AnsiString text = InstallDirFromSwitch(platform::WideToAnsi(named_.InstallDirEdit->Text()));
  if (CurrentType() == kPageInstallDir) {
    // Next waits for a folder the installation may use; the note says why it waits.
    std::optional<AnsiString> problem = engine::InstallFolderProblem(text);
    if (!problem && RefusedDrive(text))
      problem = "\"" + text.substr(0, 3) + "\" is not a drive to install on";
    if (named_.InstallDirNote) named_.InstallDirNote->SetText(problem ? platform::AnsiToWide(*problem) : u"");
    if (problem) {
      frame_.NextButton().SetEnabled(false);
      if (named_.InstallDirTree && !synchronising_) SynchroniseTree(text, true);
      return;
    }
    frame_.NextButton().SetEnabled(true);
    archive::TSetupInfo& info = archive::SetupInfoFile().Info;
    if (folderPageEntered_) info.InstallDir = IncludeTrailingSlash(text);
    const char first = info.InstallDir.empty() ? '\0' : static_cast<char>(info.InstallDir[0] & ~0x20);
    if (first >= 'A' && first <= 'Z') {
      engine::EngineValues& values = engine::Values();
      values.SpaceAvailable = platform::FreeDiskSpace(info.InstallDir.substr(0, 3)).value_or(0);
      values.SpaceAvailableText = FormatSize(values.SpaceAvailable);
    }
  }
  if (named_.InstallDirTree && !synchronising_) SynchroniseTree(text, true);
}

void TFrmMain::ShellTreeViewChange() {
  if (!named_.InstallDirEdit || CurrentType() != kPageInstallDir || synchronising_) return;
  const AnsiString folder = named_.InstallDirTree->SelectedFolder();
  if (folder.size() >= 3 && !RefusedDrive(folder))
    named_.InstallDirEdit->SetText(platform::AnsiToWide(folder));
}

void TFrmMain::SynchroniseTree(const AnsiString& path, bool) {
  synchronising_ = true;
  const AnsiString shown = ui::NearestExistingFolder(path);
  if (!shown.empty()) named_.InstallDirTree->SelectFolder(shown);
  synchronising_ = false;
}

bool TFrmMain::FormCloseQuery() {
  if (working_) return false;
  if (pages_->Pages.empty() || CurrentType() == kPageFinish) return true;
  return frame_.AskYesNo(texts::Languages().GetText(texts::kTextCloseQuestion),
                         texts::Languages().GetText(texts::kTextCloseCaption));
}

void TFrmMain::FormClose() {
  worker_.reset();
  // Once, and only for an uninstaller that finished its work.
  if (uninstallFinished_ && archive::SetupArchive()) {
    engine::RunFinaliser(*archive::SetupArchive());
    uninstallFinished_ = false;
  }
}

void TFrmMain::StartRun(std::uint32_t items, const WideString& status) {
  working_ = true;
  frame_.CancelButton().SetEnabled(false);
  if (named_.StatusLabel) named_.StatusLabel->SetText(status);
  if (named_.ProgressBar && named_.ProgressBar->Gauge()) {
    ui::TGradGauge& gauge = *named_.ProgressBar->Gauge();
    gauge.SetProgress(0);
    gauge.SetMax(static_cast<std::int32_t>(std::max<std::uint32_t>(items, 1)));
  }
}

void TFrmMain::RunInstallation() {
  EndOnError(kInstallationStage, [this] { InstallationRun(); });
}

void TFrmMain::InstallationRun() {
  // The first checked radio button of each language selection page; a later page wins.
  for (const auto& page : pages_->Pages) {
    if (page->PageType != ui::kPageLanguageSelection) continue;
    for (const ui::PageControl& control : page->Controls())
      if (control.Kind == ui::ControlKind::Radio && control.Control->Flag(ui::ControlFlag::Checked)) {
        engine::Values().LanguageSelection = platform::WideToAnsi(control.Control->Text());
        break;
      }
  }
  const archive::TSetupInfo& info = archive::SetupInfoFile().Info;
  // A layout without a folder page never asked: the default meets the rule here, or nothing runs.
  if (const auto problem = engine::InstallFolderProblem(engine::ExpandPathVars(info.InstallDir))) {
    ShowReport("Error: the installation folder cannot be used: " + *problem, "Setup Error");
    engine::SetupFailed = true;
    if (named_.FinishText) named_.FinishText->SetText(texts::Languages().GetText(texts::kTextFailure));
    pages_->ShowPage(pages_->CurrentPage + 1);
    return;
  }
  const auto count = static_cast<std::uint32_t>(archive::SetupArchive()->CountGroupedEntries());
  StartRun(count, u"Status: 0 of " + Number(count) + u" files extracted");
  uninstall::UninstallList().AddFolder(info.InstallDir);  // recorded first, removed last
  diagnostics::RunLog("Installing " + info.SetupName + " into " + info.InstallDir);
  worker_->RunAndWait([this] {
    frame_.PumpMessages();
    frame_.WaitForMessages(kRunCheckMs);
  });
  frame_.PumpMessages();  // the last texts the worker sent
  diagnostics::RunLog(engine::SetupFailed ? "The installation failed" : "The installation is complete");
  working_ = false;
  pages_->ShowPage(pages_->CurrentPage + 1);
}

void TFrmMain::RunUninstallation() {
  EndOnError(kUninstallationStage, [this] { UninstallationRun(); });
}

// On a thread of its own, so that the window keeps painting while a large
// product is removed; the order and the texts stay those of the removal.
void TFrmMain::UninstallationRun() {
  const uninstall::TUninstallList& list = uninstall::UninstallList();
  const auto total =
      static_cast<std::uint32_t>(list.Files.size() + list.Folders.size() + list.RegistryEntries.size());
  StartRun(total, u"Status: 0 of " + Number(total) + u" items remaining");
  diagnostics::RunLog("Uninstalling " + archive::SetupInfoFile().Info.SetupName + " from " +
                      archive::SetupInfoFile().Info.InstallDir);
  std::atomic<bool> done{false};
  bool removed = false;
  platform::Thread remover([&] {
    EndOnError(kUninstallationStage, [&] {
      removed = RemoveLoggedItems();
      if (removed) RemoveRegistration();
    });
    done = true;
  });
  while (!done) {
    frame_.PumpMessages();
    frame_.WaitForMessages(kRunCheckMs);
  }
  remover.Join();
  frame_.PumpMessages();
  uninstallRefused_ = !removed;
  uninstallFinished_ = removed;
  diagnostics::RunLog(removed ? "The uninstallation is complete"
                              : "The uninstallation left entries of the install log in place");
  working_ = false;
  pages_->ShowPage(pages_->CurrentPage + 1);
}

bool RunWizard(ui::WizardFrame& frame) {
  TFrmMain wizard(frame);
  if (!wizard.SetPagesUp()) return false;
  frame.Run();
  wizard.FormClose();
  return true;
}

}  // namespace qvp::app
