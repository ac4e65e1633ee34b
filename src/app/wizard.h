#pragma once
// The wizard: the pages of the setup's layout set in the wizard window, and
// what happens on arrival at each kind of page (the folder and its free
// space, the installation run on the worker thread, the uninstallation,
// closing). Portable logic over a WizardFrame, so that the tests drive it
// without a window.
#include <memory>

#include "engine/progress.h"
#include "engine/run_state.h"
#include "engine/setup_thread.h"
#include "platform/threads.h"
#include "ui/pages/page_control.h"
#include "ui/pages/wizard_frame.h"

namespace qvp::app {

class TFrmMain {
 public:
  // Walks the run through its pages; the run outlives the wizard.
  TFrmMain(engine::TSetupRun& run, ui::WizardFrame& frame);
  ~TFrmMain();
  TFrmMain(const TFrmMain&) = delete;
  TFrmMain& operator=(const TFrmMain&) = delete;

  // Builds the pages from "Pages.txt" and fills every text; false when
  // there is none (reported), so that the caller ends instead of showing an
  // empty window.
  bool SetPagesUp();
  void SetupLanguages();
  void SetupCheckedLanguage();
  // Checks, on every language selection page, the option whose caption names
  // that language (its own name or its entry name), when the page has one.
  void CheckLanguageOption(int index);

  void BackButtonClick();
  void NextButtonClick();
  void CancelButtonClick();
  void LanguageChosen(int index);
  void InstallDir_Edit_Change();
  // A click on the license page's choices: Next follows "I accept".
  void LicenseChoiceChange();
  void ShellTreeViewChange();
  // A click on a box of the components page (clicked: the box's index in
  // Choices, or -1): the run's choices follow the boxes, the space required
  // follows the choices, and Next waits while the drive has too little.
  void ChoiceChange(int clicked = -1);
  // Whether the window may close now (asks on pages other than "finish").
  bool FormCloseQuery();
  // /NOCANCEL: no Cancel and no closing before the finish page.
  void ForbidCancel();
  // /SILENT: the page that runs, at once; the window closes once the run has ended.
  void RunWithoutQuestions();
  // The window has closed: the worker ends.
  void FormClose();

  ui::TSEPageControl& Pages() { return *pages_; }
  const ui::NamedControls& Named() const { return named_; }
  bool Working() const { return working_; }
  bool Failed() const;
  // The uninstallation removed everything: the finaliser may take the rest.
  bool Uninstalled() const { return uninstallFinished_; }

 private:
  // Applies the engine's progress on the window's thread.
  class Progress : public engine::ProgressView {
   public:
    Progress(ui::WizardFrame& frame, const ui::NamedControls& named) : frame_(frame), named_(named) {}
    void ShowStatus(const WideString& text) override;
    void ShowFinish(const WideString& text, bool repaintNow) override;
    void ShowProgress(std::uint32_t position) override;

   private:
    ui::WizardFrame& frame_;
    const ui::NamedControls& named_;
    // The latest status and position, shown by one task at a time: a run of
    // thousands of small files must not queue thousands of repaints ahead of
    // a click on Cancel.
    platform::Mutex mutex_;
    WideString status_;
    std::uint32_t position_ = 0;
    bool statusPosted_ = false, positionPosted_ = false;
  };

  std::uint8_t CurrentType() const;
  void SynchroniseTree(const AnsiString& path, bool expand);
  // Each run ends the process with the error report when anything in it fails.
  void RunInstallation();
  void Install();
  void RunUninstallation();
  void Uninstall();
  // Adds the language's note (a fixed text) to the finish text when files in use
  // wait for the restart.
  void AddRestartNote(std::uint16_t number);
  // The finish page's box for the program to start, shown when there is one and the run did not fail.
  void OfferProgramAfterFinishing();
  // The components page's boxes, one per component and task, in the area of
  // its "Components_List" control.
  void LayOutChoices();
  // One option per language of the setup, by its own name, in the area of the
  // language page's list control (a layout may list its own options instead).
  void LayOutLanguageOptions();
  void Pump();
  void StartRun(std::uint32_t items, const WideString& status, bool installing);
  // Cancel, Esc or the close box while an installation runs: asks, then stops it.
  void AskToStopTheRun();
  // The finish page after a run that was put back.
  void SayNothingWasInstalled();

  engine::TSetupRun& run_;
  ui::WizardFrame& frame_;
  ui::PageEnvironment environment_;
  std::unique_ptr<ui::TSEPageControl> pages_;
  ui::NamedControls named_;
  Progress progress_;
  std::unique_ptr<engine::TSetupThread> worker_;
  bool folderPageEntered_ = false;
  bool working_ = false;
  bool installing_ = false;
  bool synchronising_ = false;
  bool uninstallFinished_ = false;
  bool uninstallRefused_ = false;
  bool cancelForbidden_ = false;
  // The components page's boxes, in the order of the run's choices.
  std::vector<ui::Widget*> choiceBoxes_;
  int describedChoice_ = 0;  // the choice whose description shows: the first until a box is clicked
};

enum class WizardEnd {
  NoPages,      // the setup has no pages (reported): no window was shown
  Closed,       // the user closed the window
  Uninstalled,  // after an uninstallation that removed everything
};
// Runs the wizard of the run in the frame until it closes; namedLanguage,
// when not -1, is the language the command line chose, checked on the
// language page too.
struct WizardOptions {
  int NamedLanguage = -1;  // the language the command line chose, or -1
  bool Silent = false;     // /SILENT
  bool NoCancel = false;   // /NOCANCEL
};
WizardEnd RunWizard(engine::TSetupRun& run, ui::WizardFrame& frame, const WizardOptions& options = {});

}  // namespace qvp::app
