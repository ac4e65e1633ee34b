#include "app/wizard.h"

#include <algorithm>
#include <string>

#include "app/language_loader.h"

#include "app/command_line.h"
#include "app/run_after.h"
#include "app/runs.h"
#include "app/startup.h"
#include "base/format.h"
#include "base/text.h"
#include "commands/definition_commands.h"
#include "engine/install_folder.h"
#include "engine/path_vars.h"
#include "engine/run_state.h"
#include "platform/drives.h"
#include "platform/system.h"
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
  // Only the root counts: for "D:\Games" the drive asked about is "D:\".
  const platform::DriveType type = platform::DriveTypeOf(path.substr(0, 3));
  return type == platform::DriveType::Unknown || type == platform::DriveType::NoRootDir ||
         type == platform::DriveType::CDRom || type == platform::DriveType::RamDisk;
}

// How often a waiting window looks whether its run has ended.
constexpr std::uint32_t kRunCheckMs = 10;

}  // namespace

void TFrmMain::Progress::ShowStatus(const WideString& text) {
  {
    const std::lock_guard lock(mutex_);
    status_ = text;
    if (statusPosted_) return;  // the task on its way shows this one
    statusPosted_ = true;
  }
  frame_.Post([this] {
    WideString latest;
    {
      const std::lock_guard lock(mutex_);
      latest = status_;
      statusPosted_ = false;
    }
    if (named_.StatusLabel) named_.StatusLabel->SetText(latest);
  });
}

void TFrmMain::Progress::ShowFinish(const WideString& text, bool) {
  frame_.Post([this, text] {
    if (named_.FinishText) named_.FinishText->SetText(text);
  });
}

void TFrmMain::Progress::ShowProgress(std::uint32_t position) {
  {
    const std::lock_guard lock(mutex_);
    position_ = position;
    if (positionPosted_) return;
    positionPosted_ = true;
  }
  frame_.Post([this] {
    std::uint32_t latest = 0;
    {
      const std::lock_guard lock(mutex_);
      latest = position_;
      positionPosted_ = false;
    }
    if (named_.ProgressBar && named_.ProgressBar->Gauge())
      named_.ProgressBar->Gauge()->SetProgress(static_cast<std::int32_t>(latest));
  });
}

TFrmMain::TFrmMain(engine::TSetupRun& run, ui::WizardFrame& frame)
    : run_(run),
      frame_(frame),
      environment_{frame.PageFactory(),
                   [&run](const AnsiString& name) -> std::optional<Buffer> {
                     std::uint32_t size = 0;
                     archive::TPak* pak = run.SetupArchive.get();
                     return pak ? pak->ExtractByName(name, 0, size) : std::nullopt;
                   },
                   run_.Channel(),
                   run_.Languages,
                   run_.LanguageStrings,
                   {}},
      progress_(frame, named_) {
  pages_ = std::make_unique<ui::TSEPageControl>(
      environment_, ui::WizardButtons{frame.BackButton(), frame.NextButton(), frame.CancelButton(),
                                      frame.LanguageButton()});
  worker_ = std::make_unique<engine::TSetupThread>(run_, DispatchLine);
  ui::WizardEvents events;
  events.Back = [this] { EndOnError(run_, "", [this] { BackButtonClick(); }); };
  events.Next = [this] { EndOnError(run_, "", [this] { NextButtonClick(); }); };
  events.Cancel = [this] { EndOnError(run_, "", [this] { CancelButtonClick(); }); };
  events.LanguageChosen = [this](int index) {
    EndOnError(run_, "", [this, index] { LanguageChosen(index); });
  };
  frame_.SetEvents(std::move(events));
  run_.SetProgressView(&progress_);
}

TFrmMain::~TFrmMain() {
  run_.SetProgressView(nullptr);
  worker_.reset();
}

bool TFrmMain::Failed() const { return run_.SetupFailed || uninstallRefused_; }

// Gives 0 when no pages are loaded, so callers can compare types without checking for an empty
// list.
std::uint8_t TFrmMain::CurrentType() const {
  if (pages_->Pages.empty()) return 0;
  return pages_->Pages[static_cast<std::size_t>(pages_->CurrentPage)]->PageType;
}

bool TFrmMain::SetPagesUp() {
  const archive::TSetupInfo& info = run_.SetupInfoFile.Info;
  const WideString title = info.UninstallMode == 1 ? platform::AnsiToWide(info.SetupShortName) + u" " +
                                                         run_.Languages.GetText(texts::kTextUninstallWord)
                                                   : platform::AnsiToWide(info.SetupName);
  frame_.SetCaption(u" " + title);
  // The license page's text, when the setup carries one; without, the page is passed over.
  std::uint32_t size = 0;
  const bool licensed =
      run_.SetupArchive && run_.SetupArchive->ExtractByName(commands::kLicenseEntry, 0, size);
  run_.Values.LicenseEntry = licensed ? commands::kLicenseEntry : "";
  pages_->LoadPages("Pages.txt");
  if (pages_->Pages.empty()) return false;
  frame_.SetPageColour(pages_->PageColour);
  named_ = ui::FindNamedControls(*pages_);
  // A change log page without a change log would show only its control's name.
  const AnsiString& changelog = info.Changelog;
  if (changelog.empty() || !run_.SetupArchive || !run_.SetupArchive->ExtractByName(changelog, 0, size))
    pages_->SkipPages(ui::kPageChangeLog);
  if (!licensed) pages_->SkipPages(ui::kPageLicense);
  // An installed copy is updated in its own folder: there is none to choose.
  if (run_.Installed) pages_->SkipPages(ui::kPageInstallDir);
  if (run_.Choices.Empty())
    pages_->SkipPages(ui::kPageComponents);
  else
    LayOutChoices();
  LayOutLanguageOptions();
  for (ui::Widget* choice : {named_.LicenseAccept, named_.LicenseDecline})
    if (choice) choice->SetChangeHandler([this] { EndOnError(run_, "", [this] { LicenseChoiceChange(); }); });
  // The folder comes as start-up chose it, its path variables expanded.
  const AnsiString folder = run_.InstallFolder();
  if (named_.InstallDirTree) {
    named_.InstallDirTree->SetChangeHandler(
        [this] { EndOnError(run_, "", [this] { ShellTreeViewChange(); }); });
    SynchroniseTree(folder, false);
  }
  if (named_.InstallDirEdit) {
    named_.InstallDirEdit->SetText(platform::AnsiToWide(folder));
    named_.InstallDirEdit->SetChangeHandler(
        [this] { EndOnError(run_, "", [this] { InstallDir_Edit_Change(); }); });
  }
  frame_.BackButton().SetText(run_.Languages.GetText(texts::kTextBack));
  frame_.NextButton().SetText(run_.Languages.GetText(texts::kTextNext));
  frame_.CancelButton().SetText(run_.Languages.GetText(texts::kTextCancel));
  SetupLanguages();
  return true;
}

void TFrmMain::SetupLanguages() {
  texts::TLanguages& languages = run_.Languages;
  if (languages.Count() > 0 && languages.CurrentIndex >= 0)
    frame_.LanguageButton().SetText(languages.Language(languages.CurrentIndex).Name);
  if (languages.Count() <= 1) frame_.LanguageButton().SetVisible(false);
  SetupCheckedLanguage();
}

// The menu holds every language, the current one checked.
void TFrmMain::SetupCheckedLanguage() {
  std::vector<WideString> names;
  for (int i = 0; i < run_.Languages.Count(); ++i) names.push_back(run_.Languages.Language(i).Name);
  frame_.SetLanguageMenu(names, run_.Languages.CurrentIndex);
}

void TFrmMain::LanguageChosen(int index) {
  texts::TLanguages& languages = run_.Languages;
  if (index < 0 || index >= languages.Count()) return;
  languages.CurrentIndex = index;
  frame_.LanguageButton().SetText(languages.Language(index).Name);
  SetupCheckedLanguage();
  frame_.BackButton().SetText(languages.GetText(texts::kTextBack));
  frame_.NextButton().SetText(languages.GetText(texts::kTextNext));
  frame_.CancelButton().SetText(languages.GetText(texts::kTextCancel));
  pages_->ShowPage(pages_->CurrentPage);
  pages_->RefreshTexts();
  // The components page's description and note are the program's, not the layout's.
  if (CurrentType() == ui::kPageComponents) ChoiceChange();
}

void TFrmMain::CheckLanguageOption(int index) {
  const texts::TLanguages& languages = run_.Languages;
  if (index < 0 || index >= languages.Count()) return;
  const texts::TLanguage& language = languages.Language(index);
  const auto names = [&](const WideString& caption) {
    return caption == language.Name || NamesLanguage(language, platform::WideToAnsi(caption));
  };
  for (const auto& page : pages_->Pages) {
    if (page->PageType != ui::kPageLanguageSelection) continue;
    const ui::Widget* option = nullptr;
    for (const ui::PageControl& control : page->Controls())
      if (control.Kind == ui::ControlKind::Radio && names(control.Control->Text())) {
        option = control.Control.get();
        break;
      }
    if (!option) continue;  // the layout's own choice stands
    for (const ui::PageControl& control : page->Controls())
      if (control.Kind == ui::ControlKind::Radio)
        control.Control->SetFlag(ui::ControlFlag::Checked, control.Control.get() == option);
  }
}

void TFrmMain::BackButtonClick() {
  if (working_) return;
  pages_->ShowPreviousPage();
  if (CurrentType() == ui::kPageLicense) LicenseChoiceChange();
  if (CurrentType() == ui::kPageComponents) ChoiceChange();
}

void TFrmMain::LicenseChoiceChange() {
  if (CurrentType() != ui::kPageLicense) return;
  // Next waits until the license is accepted; a page without the choice asks nothing.
  const bool accepted = !named_.LicenseAccept || named_.LicenseAccept->Flag(ui::ControlFlag::Checked);
  frame_.NextButton().SetEnabled(accepted);
}

void TFrmMain::LayOutLanguageOptions() {
  for (const auto& page : pages_->Pages) {
    if (page->PageType != ui::kPageLanguageSelection) continue;
    const ui::PageControl* list = nullptr;
    for (const ui::PageControl& control : page->Controls())
      if (control.Control.get() == named_.LanguageList) list = &control;
    if (!list) continue;
    // The list's control gives the area and the font; it shows nothing itself.
    const ui::ControlBounds area = list->Layout;
    const ui::FontSpec font = named_.LanguageList->Font();
    named_.LanguageList->SetBounds({area.Left, area.Top, 0, 0});
    const texts::TLanguages& languages = run_.Languages;
    const int count = languages.Count();
    // Rows of a line and a half, in as many columns as the area needs, shared out evenly.
    const int rowHeight = font.Size * 2 + 2;
    const int fit = std::max(1, area.Height / rowHeight);
    const int columns = std::max(1, (count + fit - 1) / fit);
    const int perColumn = std::max(1, (count + columns - 1) / columns);
    const int width = area.Width / columns;
    for (int i = 0; i < count; ++i) {
      ui::Widget& option = page->AddControl(
          ui::ControlKind::Radio, "Language_Option" + std::to_string(i + 1),
          {area.Left + i / perColumn * width, area.Top + i % perColumn * rowHeight, width, rowHeight}, font,
          languages.Language(i).Name);
      option.SetFlag(ui::ControlFlag::Checked, i == languages.CurrentIndex);
      option.SetVisible(false);
    }
  }
}

void TFrmMain::LayOutChoices() {
  ui::TControlParser* page = nullptr;
  const ui::PageControl* list = nullptr;
  for (const auto& candidate : pages_->Pages)
    for (const ui::PageControl& control : candidate->Controls())
      if (candidate->PageType == ui::kPageComponents && control.Control.get() == named_.ComponentsList) {
        page = candidate.get();
        list = &control;
      }
  if (!page || !list) return;
  // The list's control gives the area (as the layout wrote it: an empty
  // label fits its text) and the font; it shows nothing itself.
  const ui::ControlBounds area = list->Layout;
  const ui::FontSpec font = named_.ComponentsList->Font();
  named_.ComponentsList->SetBounds({area.Left, area.Top, 0, 0});
  const engine::TChoices& choices = run_.Choices;
  const bool tasks = choices.Any(engine::ChoiceKind::Task);
  const int rows = static_cast<int>(choices.Items.size()) + (tasks ? 1 : 0);
  // Rows of a line and a half; a long list shares the area out, down to a line each.
  const int rowHeight = std::max(font.Size * 2 + 2, std::min(font.Size * 3, area.Height / std::max(rows, 1)));
  const int sizeWidth = std::min(area.Width / 4, 96);
  // The first description there is shows until a box is clicked.
  for (std::size_t i = 0; i < choices.Items.size(); ++i)
    if (!choices.Items[i].Description.empty()) {
      describedChoice_ = static_cast<int>(i);
      break;
    }
  int top = area.Top;
  bool headed = false;
  for (std::size_t i = 0; i < choices.Items.size(); ++i) {
    const engine::TChoice& choice = choices.Items[i];
    const bool component = choice.Kind == engine::ChoiceKind::Component;
    if (!component && !headed && choices.Any(engine::ChoiceKind::Component)) {
      ui::FontSpec heading = font;
      heading.Bold = true;
      page->AddControl(ui::ControlKind::Label, "Components_TasksHeading",
                       {area.Left, top, area.Width, rowHeight}, heading, u"<LANG157>")
          .SetVisible(false);
      top += rowHeight;
      headed = true;
    }
    const std::string number = std::to_string(i + 1);
    ui::Widget& box = page->AddControl(ui::ControlKind::CheckBox, "Components_Box" + number,
                                       {area.Left, top, area.Width - (component ? sizeWidth : 0), rowHeight},
                                       font, platform::AnsiToWide(choice.Caption));
    box.SetFlag(ui::ControlFlag::Checked, choice.Chosen || choice.Fixed);
    box.SetEnabled(!choice.Fixed);
    box.SetVisible(false);
    const int index = static_cast<int>(i);
    box.SetChangeHandler([this, index] { EndOnError(run_, "", [this, index] { ChoiceChange(index); }); });
    choiceBoxes_.push_back(&box);
    // Beside the box's caption, which the box centres in its row; a component
    // with no files of its own (the game outside every block) shows none.
    if (component && choice.Size > 0)
      page->AddControl(ui::ControlKind::Label, "Components_Size" + number,
                       {area.Left + area.Width - sizeWidth, top + (rowHeight - font.Size * 5 / 3) / 2,
                        sizeWidth, rowHeight},
                       font, platform::AnsiToWide(FormatSize(choice.Size)))
          .SetVisible(false);
    top += rowHeight;
  }
}

void TFrmMain::ChoiceChange(int clicked) {
  engine::TChoices& choices = run_.Choices;
  for (std::size_t i = 0; i < choiceBoxes_.size() && i < choices.Items.size(); ++i) {
    engine::TChoice& choice = choices.Items[i];
    choice.Chosen = choice.Fixed || choiceBoxes_[i]->Flag(ui::ControlFlag::Checked);
    if (choice.Fixed) choiceBoxes_[i]->SetFlag(ui::ControlFlag::Checked, true);
  }
  if (clicked >= 0 && static_cast<std::size_t>(clicked) < choices.Items.size()) describedChoice_ = clicked;
  engine::EngineValues& values = run_.Values;
  values.SpaceRequired = choices.SpaceRequired();
  values.SpaceRequiredText = FormatSize(values.SpaceRequired);
  // Every page that shows the space required (the welcome page too) shows the new figure.
  pages_->RefreshTexts();
  if (named_.ComponentsDescription && static_cast<std::size_t>(describedChoice_) < choices.Items.size())
    named_.ComponentsDescription->SetText(
        platform::AnsiToWide(choices.Items[static_cast<std::size_t>(describedChoice_)].Description));
  if (CurrentType() != ui::kPageComponents) return;
  // A drive whose free space is not known yet is not held against the choice.
  const bool fits = values.SpaceAvailableText.empty() || values.SpaceAvailable >= values.SpaceRequired;
  frame_.NextButton().SetEnabled(fits);
  if (named_.ComponentsNote)
    named_.ComponentsNote->SetText(
        fits ? WideString() : texts::ResolveDisplayText(run_.Languages, run_.LanguageStrings, u"<LANG158>"));
}

void TFrmMain::CancelButtonClick() {
  if (working_) {
    AskToStopTheRun();
    return;
  }
  if (!FormCloseQuery()) return;
  // Finish starts the program when its box is checked.
  if (CurrentType() == kPageFinish && named_.RunAfter && named_.RunAfter->Visible() &&
      named_.RunAfter->Flag(ui::ControlFlag::Checked))
    if (const auto program = ProgramToRunAfterFinishing(run_)) StartProgramAfterFinishing(*program);
  frame_.Close();
}

void TFrmMain::OfferProgramAfterFinishing() {
  if (named_.RunAfter)
    named_.RunAfter->SetVisible(!run_.SetupFailed && ProgramToRunAfterFinishing(run_).has_value());
}

void TFrmMain::NextButtonClick() {
  if (working_ || !frame_.NextButton().Enabled() || !frame_.NextButton().Visible()) return;
  pages_->ShowNextPage();
  engine::EngineValues& values = run_.Values;
  switch (CurrentType()) {
    case kPageInstallDir:
      if (!folderPageEntered_) {
        folderPageEntered_ = true;
        if (named_.InstallDirEdit) named_.InstallDirEdit->SetText(platform::AnsiToWide(run_.InstallFolder()));
      }
      InstallDir_Edit_Change();
      break;
    case kPagePatch:
      // The true figure, not the one wrapped for display.
      if (values.SpaceAvailable < values.SpaceRequired) frame_.NextButton().SetEnabled(false);
      if (named_.SpaceAvailable)
        named_.SpaceAvailable->SetText(
            texts::ResolveDisplayText(run_.Languages, run_.LanguageStrings, u"<LANG7>"));
      break;
    case ui::kPageLicense:
      LicenseChoiceChange();
      break;
    case ui::kPageComponents:
      ChoiceChange();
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
  const AnsiString text = engine::InstallFolderForm(platform::WideToAnsi(named_.InstallDirEdit->Text()));
  if (CurrentType() == kPageInstallDir) {
    // Next waits for a folder the installation may use; the note says why it waits.
    std::optional<AnsiString> problem = engine::InstallFolderProblem(run_, text);
    if (!problem && RefusedDrive(text))
      problem = "\"" + text.substr(0, 3) + "\" is not a drive to install on";
    if (named_.InstallDirNote) named_.InstallDirNote->SetText(problem ? platform::AnsiToWide(*problem) : u"");
    if (problem) {
      frame_.NextButton().SetEnabled(false);
      if (named_.InstallDirTree && !synchronising_) SynchroniseTree(text, true);
      return;
    }
    frame_.NextButton().SetEnabled(true);
    if (folderPageEntered_) run_.SetInstallFolder(text);
    if (!MeasureFreeSpace(run_, run_.InstallFolder())) {
      // A drive that cannot tell has no room to offer.
      run_.Values.SpaceAvailable = 0;
      run_.Values.SpaceAvailableText = FormatSize(0);
    }
    // The page shows the space of the folder as it now stands.
    pages_->Pages[static_cast<std::size_t>(pages_->CurrentPage)]->RefreshTexts();
  }
  if (named_.InstallDirTree && !synchronising_) SynchroniseTree(text, true);
}

// A click in the tree only changes the edit field's text; InstallDir is not written here. A
// selection shorter than a drive root such as "C:\", or one on a refused drive, is ignored.
void TFrmMain::ShellTreeViewChange() {
  if (!named_.InstallDirEdit || CurrentType() != kPageInstallDir || synchronising_) return;
  const AnsiString folder = named_.InstallDirTree->SelectedFolder();
  if (folder.size() >= 3 && !RefusedDrive(folder))
    named_.InstallDirEdit->SetText(platform::AnsiToWide(folder));
}

// The flag breaks the circle between edit field and tree. If "C:\Games\New" is typed and only
// "C:\Games" exists, the tree selects "C:\Games"; without the flag ShellTreeViewChange would put
// that back into the field and wipe out what was typed. Callers make sure the tree exists.
void TFrmMain::SynchroniseTree(const AnsiString& path, bool) {
  synchronising_ = true;
  const AnsiString shown = ui::NearestExistingFolder(path);
  if (!shown.empty()) named_.InstallDirTree->SelectFolder(shown);
  synchronising_ = false;
}

void TFrmMain::AskToStopTheRun() {
  // An uninstallation and a run that may not be cancelled go on to their end.
  if (!installing_ || cancelForbidden_ || run_.Cancelled) return;
  const WideString question = run_.Languages.GetTextOr(
      texts::kTextStopQuestion, u"Stop the installation? Everything it has changed so far is put back.");
  // The run waits for the answer: what the person decides about is what there is.
  run_.Pausing = true;
  const bool stop = frame_.AskYesNo(question, run_.Languages.GetText(texts::kTextCloseCaption));
  if (stop && working_) {
    run_.Cancelled = true;
    run_.SetupFailed = true;
  }
  run_.Pausing = false;
  if (!stop || !working_) return;
  // The worker stops at its next file or line and puts the machine back.
  frame_.CancelButton().SetEnabled(false);
}

bool TFrmMain::FormCloseQuery() {
  if (working_) {
    AskToStopTheRun();
    return false;  // the window stays until the run has ended
  }
  if (pages_->Pages.empty() || CurrentType() == kPageFinish) return true;
  if (cancelForbidden_) return false;
  return frame_.AskYesNo(run_.Languages.GetText(texts::kTextCloseQuestion),
                         run_.Languages.GetText(texts::kTextCloseCaption));
}

void TFrmMain::FormClose() { worker_.reset(); }

void TFrmMain::ForbidCancel() {
  cancelForbidden_ = true;
  pages_->SetCancelAllowed(false);
  if (CurrentType() != kPageFinish) frame_.CancelButton().SetEnabled(false);
}

void TFrmMain::RunWithoutQuestions() {
  const bool uninstalling = run_.SetupInfoFile.Info.UninstallMode == 1;
  // The page that shows the run, when the layout has one; the run goes on without it.
  for (std::size_t i = 0; i < pages_->Pages.size(); ++i)
    if (pages_->Pages[i]->PageType == (uninstalling ? kPageUninstall : kPagePatching)) {
      pages_->ShowPage(static_cast<int>(i));
      break;
    }
  if (uninstalling)
    RunUninstallation();
  else
    RunInstallation();
  frame_.Close();
}

void TFrmMain::StartRun(std::uint32_t items, const WideString& status, bool installing) {
  working_ = true;
  installing_ = installing;
  // An installation can be cancelled to its end: it puts back what it changed.
  frame_.CancelButton().SetEnabled(installing && !cancelForbidden_);
  if (named_.StatusLabel) named_.StatusLabel->SetText(status);
  if (named_.ProgressBar && named_.ProgressBar->Gauge()) {
    ui::TGradGauge& gauge = *named_.ProgressBar->Gauge();
    gauge.SetProgress(0);
    gauge.SetMax(static_cast<std::int32_t>(std::max<std::uint32_t>(items, 1)));
  }
}

void TFrmMain::RunInstallation() {
  EndOnError(run_, kInstallationStage, [this] { Install(); });
}

void TFrmMain::Install() {
  // The first checked radio button of each language selection page; a later page wins.
  for (const auto& page : pages_->Pages) {
    if (page->PageType != ui::kPageLanguageSelection) continue;
    for (const ui::PageControl& control : page->Controls())
      if (control.Kind == ui::ControlKind::Radio && control.Control->Flag(ui::ControlFlag::Checked)) {
        run_.Values.LanguageSelectionText = control.Control->Text();
        run_.Values.LanguageSelection = platform::WideToAnsi(run_.Values.LanguageSelectionText);
        break;
      }
  }
  // A layout without a folder page never asked: the default meets the rule here, or nothing runs.
  if (const auto problem = InstallationFolderProblem(run_)) {
    run_.Channel().Tell("Error: the installation folder cannot be used: " + *problem, "Setup Error");
    run_.SetupFailed = true;
    if (named_.FinishText) named_.FinishText->SetText(run_.Languages.GetText(texts::kTextFailure));
    pages_->ShowNextPage();
    OfferProgramAfterFinishing();
    return;
  }
  const auto count = static_cast<std::uint32_t>(run_.SetupArchive->CountGroupedEntries());
  StartRun(count, engine::ExtractionStartStatus(count), true);
  InstallationRun(run_, *worker_, [this] { Pump(); });
  frame_.PumpMessages();  // the last texts the worker sent
  if (!run_.SetupFailed) AddRestartNote(texts::kTextRestartToInstall);
  if (run_.RolledBack) SayNothingWasInstalled();
  working_ = false;
  installing_ = false;
  pages_->ShowNextPage();
  OfferProgramAfterFinishing();
}

void TFrmMain::SayNothingWasInstalled() {
  const texts::TLanguages& languages = run_.Languages;
  if (named_.FinishTitle)
    named_.FinishTitle->SetText(
        languages.GetTextOr(texts::kTextNothingInstalledTitle, u"Nothing was installed"));
  if (!named_.FinishText) return;
  const WideString text =
      run_.Cancelled
          ? languages.GetTextOr(texts::kTextCancelledNothingInstalled,
                                u"The installation was cancelled. Everything it had changed was put "
                                u"back: the computer is as it was before.")
          : languages.GetTextOr(texts::kTextFailedNothingInstalled,
                                u"The installation did not complete. Everything it had changed was "
                                u"put back: the computer is as it was before.");
  named_.FinishText->SetText(texts::ResolveDisplayText(languages, run_.LanguageStrings, text));
}

void TFrmMain::AddRestartNote(std::uint16_t number) {
  if (!run_.RestartNeeded || !named_.FinishText) return;
  // A language file older than the note still says it, in English.
  const WideString fallback = number == texts::kTextRestartToInstall
                                  ? u"Your computer must be restarted to finish: files that were in use "
                                    u"are replaced when it restarts."
                                  : u"Your computer must be restarted to finish: files that were in use "
                                    u"are removed when it restarts.";
  const WideString note = texts::ResolveDisplayText(run_.Languages, run_.LanguageStrings,
                                                    run_.Languages.GetTextOr(number, fallback));
  named_.FinishText->SetText(named_.FinishText->Text() + u"\r\r" + note);
}

void TFrmMain::RunUninstallation() {
  EndOnError(run_, kUninstallationStage, [this] { Uninstall(); });
}

void TFrmMain::Uninstall() {
  const uninstall::TUninstallList& list = run_.UninstallList;
  const auto total =
      static_cast<std::uint32_t>(list.Files.size() + list.Folders.size() + list.RegistryEntries.size());
  StartRun(total, engine::RemovalStartStatus(total), false);
  const bool removed = UninstallationRun(run_, [this] { Pump(); });
  frame_.PumpMessages();
  if (removed) AddRestartNote(texts::kTextRestartToRemove);
  uninstallRefused_ = !removed;
  uninstallFinished_ = removed;
  working_ = false;
  pages_->ShowNextPage();
}

// While a run goes on, the window sleeps until a message comes, and looks
// whether the run has ended at least this often.
void TFrmMain::Pump() {
  frame_.PumpMessages();
  frame_.WaitForMessages(kRunCheckMs);
}

WizardEnd RunWizard(engine::TSetupRun& run, ui::WizardFrame& frame, const WizardOptions& options) {
  TFrmMain wizard(run, frame);
  if (!wizard.SetPagesUp()) return WizardEnd::NoPages;
  wizard.CheckLanguageOption(options.NamedLanguage);
  if (options.NoCancel) wizard.ForbidCancel();
  // Started from the window's own loop, so that the window is there while it runs.
  if (options.Silent) frame.Post([&wizard] { wizard.RunWithoutQuestions(); });
  frame.Run();
  wizard.FormClose();
  return wizard.Uninstalled() ? WizardEnd::Uninstalled : WizardEnd::Closed;
}

}  // namespace qvp::app
