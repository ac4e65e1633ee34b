#pragma once
// The wizard's pages as "Pages.txt" lists them: which layout files, in what
// order, of what type, on what colour. Shows one page at a time (and any
// "mainlayout" page behind it) and sets the window's buttons for it.
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "ui/pages/control_parser.h"

namespace qvp::ui {

enum PageType : std::uint8_t {
  kPageWelcome = 0,
  kPageChangeLog = 1,
  kPageInstallDir = 2,
  kPagePatch = 3,
  kPagePatching = 4,
  kPageFinish = 5,
  kPageMainLayout = 6,
  kPageUninstall = 7,
  kPageLanguageSelection = 8,
  kPageLicense = 9,
  kPageComponents = 10,
};

// The type keyword of a "pagetypes" line (already lower-cased), or nothing.
std::optional<PageType> PageTypeFromKeyword(const AnsiString& keyword);

// The main window's buttons, as the pages set them.
struct WizardButtons {
  Widget& Back;
  Widget& Next;
  Widget& Cancel;
  Widget& Language;
};

class TSEPageControl {
 public:
  // With false, Cancel stays greyed on every page but the finish page.
  void SetCancelAllowed(bool allowed) { cancelAllowed_ = allowed; }
  TSEPageControl(PageEnvironment& environment, WizardButtons buttons)
      : environment_(environment), buttons_(buttons) {}

  // Reads the page file; a missing one is reported and leaves no pages.
  void LoadPages(const AnsiString& entryName);
  void AddPage(const AnsiString& layoutEntry);
  // Nothing for an index outside the pages.
  void ShowPage(int index);
  // Pages of this type are passed over, forwards and back: a page with
  // nothing to show (the change log page of a setup without one). The
  // current page, when of that type, gives way to the next one.
  void SkipPages(std::uint8_t type);
  // The page a step forwards (+1) or back (-1) from the current one shows,
  // passing over skipped ones; -1 when there is none.
  int Neighbour(int step) const;
  void ShowNextPage() { ShowPage(Neighbour(+1)); }
  void ShowPreviousPage() { ShowPage(Neighbour(-1)); }
  void RefreshTexts();

  int CurrentPage = 0;
  std::vector<std::unique_ptr<TControlParser>> Pages;
  std::uint32_t PageColour = 0xFFFFFF;
  std::uint32_t FontColour = 0;  // read and kept; nothing uses it

 private:
  bool cancelAllowed_ = true;
  std::set<std::uint8_t> skipped_;
  bool Skipped(int index) const;
  void ProcessSection(const std::vector<AnsiString>& section);

  PageEnvironment& environment_;
  WizardButtons buttons_;
};

// The controls with a role of their own, found by name over every page
// (in page order, then control order); each is empty when no control bears it.
struct NamedControls {
  Widget* StatusLabel = nullptr;     // "patching_statuslabel"
  Widget* ProgressBar = nullptr;     // "patching_progressbar"
  Widget* FinishText = nullptr;      // "finishtext"
  Widget* FinishTitle = nullptr;     // "finish_title"
  Widget* InstallDirEdit = nullptr;  // "installdir_edit"
  Widget* InstallDirTree = nullptr;  // "installdir_shelltreeview"
  Widget* SpaceAvailable = nullptr;  // "spaceavalible"
  Widget* InstallDirNote = nullptr;  // "installdir_note": why the folder cannot be used
  Widget* LicenseAccept = nullptr;   // "license_accept": the license accepted
  Widget* LicenseDecline = nullptr;  // "license_decline"
  Widget* RunAfter = nullptr;        // "finish_run": start the program after Finish
  // "components_list": where the components page lays out its boxes, made
  // from the setup's components and tasks when the wizard starts.
  Widget* ComponentsList = nullptr;
  Widget* LanguageList = nullptr;  // "language_list": the area of one option per language of the setup
  Widget* ComponentsDescription = nullptr;  // "components_description": the description of the box clicked
  Widget* ComponentsNote = nullptr;         // "components_note": why Next waits
};
NamedControls FindNamedControls(const TSEPageControl& pages);

}  // namespace qvp::ui
