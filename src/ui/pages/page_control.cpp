/*
 * Reads a wizard's page list and moves between its pages. LoadPages cuts the entry into sections
 * at "[" lines: each "pages" line becomes a TControlParser, "pagetypes" lines give those pages
 * their types by position, and "settings" holds the colours. Sections take effect in file order,
 * so "pages" has to come before "pagetypes". ShowPage sets the buttons and decides which pages are
 * visible; stepping forwards or back and skipping the current page all end there.
 */
#include "ui/pages/page_control.h"

#include "base/errors.h"
#include "base/text.h"
#include "platform/system.h"
#include "texts/languages.h"

namespace qvp::ui {
namespace {

// The colour that starts at a position of a settings line.
std::uint32_t ColourFrom(const AnsiString& line, std::size_t at) {
  // The test keeps substr from throwing on a line that ends before the position.
  return LayoutColour(at < line.size() ? line.substr(at) : AnsiString());
}

}  // namespace

std::optional<PageType> PageTypeFromKeyword(const AnsiString& keyword) {
  static const std::pair<const char*, PageType> types[] = {
      {"welcome", kPageWelcome},
      {"changelog", kPageChangeLog},
      {"installdir", kPageInstallDir},
      {"patch", kPagePatch},
      {"patching", kPagePatching},
      {"finish", kPageFinish},
      {"mainlayout", kPageMainLayout},
      {"uninstall", kPageUninstall},
      {"languageselection", kPageLanguageSelection},
      {"license", kPageLicense},
      {"components", kPageComponents},
  };
  for (const auto& [word, type] : types)
    if (keyword == word) return type;
  return std::nullopt;
}

void TSEPageControl::LoadPages(const AnsiString& entryName) {
  const std::optional<Buffer> content = environment_.ReadEntry(entryName);
  if (!content) {
    environment_.Channel.Tell("Error File Missing: " + entryName, "Missing File");
    return;
  }
  std::vector<AnsiString> section;
  for (const AnsiString& line : SplitLayoutLines(*content)) {
    if (line[0] == '[') {
      if (!section.empty()) ProcessSection(section);
      section.clear();
    }
    section.push_back(line);
  }
  if (!section.empty()) ProcessSection(section);
}

void TSEPageControl::ProcessSection(const std::vector<AnsiString>& section) {
  const AnsiString& header = section[0];
  const AnsiString name =
      AsciiLowerCase(header.size() >= 2 ? header.substr(1, header.size() - 2) : AnsiString());
  if (name == "pages") {
    for (std::size_t i = 1; i < section.size(); ++i) AddPage(section[i]);
  } else if (name == "settings") {
    for (std::size_t i = 1; i < section.size(); ++i) {
      const AnsiString lower = AsciiLowerCase(section[i]);
      // "colour" has six characters and the one after it is passed over whatever it is, so the
      // value starts at 7; for "fontcolour" it starts at 11. Only the start of the line is
      // compared, so a "FontColour" line does not match the first test.
      if (lower.compare(0, 6, "colour") == 0) PageColour = ColourFrom(section[i], 7);
      if (lower.compare(0, 10, "fontcolour") == 0) FontColour = ColourFrom(section[i], 11);
    }
  } else if (name == "pagetypes") {
    // A type line beyond the declared pages has no page to type.
    for (std::size_t i = 1; i < section.size() && i - 1 < Pages.size(); ++i) {
      // Line i types page i - 1, so the third type line sets Pages[2]. An unknown keyword still
      // uses up its place and leaves that page's type as it was.
      const auto type = PageTypeFromKeyword(AsciiLowerCase(section[i]));
      if (!type) continue;
      TControlParser& page = *Pages[i - 1];
      page.PageType = *type;
      // AddPage may have hidden this page, so it is brought up here and put behind the others.
      if (*type == kPageMainLayout) {
        page.ShowAll();
        page.SendAllToBack();
      }
    }
  }
}

void TSEPageControl::AddPage(const AnsiString& layoutEntry) {
  auto page = std::make_unique<TControlParser>(environment_);
  // The page joins Pages only after loading, so an error raised by its layout leaves the list
  // unchanged.
  page->Load(layoutEntry);
  page->HideAll();
  Pages.push_back(std::move(page));
  // During LoadPages the type of this page is usually still unread, and ShowPage then sets the
  // buttons as for type 0. Buttons that depend on the real type need another ShowPage.
  if (Pages.size() == 1) ShowPage(0);
}

bool TSEPageControl::Skipped(int index) const {
  // The index is not checked here; callers must pass one inside Pages.
  return skipped_.count(Pages[static_cast<std::size_t>(index)]->PageType) != 0;
}

void TSEPageControl::SkipPages(std::uint8_t type) {
  // Inserted before the test, so that both Skipped and Neighbour already see it. When no later
  // page is left, Neighbour gives -1, ShowPage ignores it and the current page stays.
  skipped_.insert(type);
  if (!Pages.empty() && Skipped(CurrentPage)) ShowNextPage();
}

int TSEPageControl::Neighbour(int step) const {
  const int count = static_cast<int>(Pages.size());
  // With pages 0 to 2 and page 1 skipped, +1 from page 0 gives 2 and -1 from page 2 gives 0.
  for (int index = CurrentPage + step; index >= 0 && index < count; index += step)
    if (!Skipped(index)) return index;
  return -1;
}

void TSEPageControl::ShowPage(int index) {
  // Neighbour's -1 ends here, so stepping past either end changes nothing.
  if (index < 0 || index >= static_cast<int>(Pages.size())) return;
  CurrentPage = index;
  // Next and the language button are never made visible again here: once
  // hidden (a patching or finish page), they stay hidden.
  buttons_.Back.SetVisible(true);
  buttons_.Next.SetEnabled(true);
  buttons_.Cancel.SetEnabled(cancelAllowed_);
  // First means that no unskipped page lies before it: with page 0 skipped, page 1 shows no Back
  // button.
  bool first = true;
  for (int before = 0; before < index; ++before)
    if (!Skipped(before)) first = false;
  if (first) buttons_.Back.SetVisible(false);
  // Set on every call, so the patch page's own caption goes away when another page is shown.
  buttons_.Next.SetText(environment_.Languages.GetText(texts::kTextNext));
  // Must follow the general settings above, which it overrides for some types.
  switch (Pages[static_cast<std::size_t>(index)]->PageType) {
    case kPagePatch:
      buttons_.Next.SetText(environment_.Languages.GetText(texts::kTextNextOnPatchPage));
      break;
    case kPagePatching:
    case kPageUninstall:
      buttons_.Back.SetVisible(false);
      buttons_.Next.SetEnabled(false);
      buttons_.Cancel.SetEnabled(false);
      buttons_.Language.SetVisible(false);
      break;
    case kPageFinish:
      // The finish page enables Cancel even when cancelAllowed_ is false.
      buttons_.Cancel.SetEnabled(true);
      buttons_.Cancel.SetText(environment_.Languages.GetText(texts::kTextCancelOnFinishPage));
      buttons_.Back.SetVisible(false);
      buttons_.Next.SetVisible(false);
      break;
    default:
      break;
  }
  // ShowAll turns on every control of the page, so one that was hidden singly comes back and has
  // to be hidden again after this call.
  for (std::size_t i = 0; i < Pages.size(); ++i) {
    TControlParser& page = *Pages[i];
    if (static_cast<int>(i) == index || page.PageType == kPageMainLayout)
      page.ShowAll();
    else
      page.HideAll();
  }
}

void TSEPageControl::RefreshTexts() {
  // Reaches the pages' controls only; the captions of Next and Cancel are set in ShowPage.
  for (auto& page : Pages) page->RefreshTexts();
}

NamedControls FindNamedControls(const TSEPageControl& pages) {
  NamedControls named;
  // Each role points at the field it fills. The names must be lower-case here, since control names
  // are lowered before comparing.
  const std::pair<const char*, Widget**> roles[] = {
      {"patching_statuslabel", &named.StatusLabel},
      {"patching_progressbar", &named.ProgressBar},
      {"finishtext", &named.FinishText},
      {"finish_title", &named.FinishTitle},
      {"installdir_edit", &named.InstallDirEdit},
      {"installdir_shelltreeview", &named.InstallDirTree},
      {"spaceavalible", &named.SpaceAvailable},
      {"installdir_note", &named.InstallDirNote},
      {"license_accept", &named.LicenseAccept},
      {"license_decline", &named.LicenseDecline},
      {"finish_run", &named.RunAfter},
      {"components_list", &named.ComponentsList},
      {"language_list", &named.LanguageList},
      {"components_description", &named.ComponentsDescription},
      {"components_note", &named.ComponentsNote},
  };
  for (const auto& page : pages.Pages)
    for (const PageControl& control : page->Controls()) {
      const AnsiString lower = AsciiLowerCase(control.Name);
      // The pages keep ownership: the pointer handed out is valid only as long as its control
      // exists.
      for (const auto& [name, slot] : roles)
        if (lower == name) *slot = control.Control.get();
    }
  return named;
}

}  // namespace qvp::ui
