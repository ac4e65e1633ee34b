// Fuzz target: any bytes as the page file "Pages.txt" and as every layout
// file it names, built on controls without windows.
#include <cstddef>
#include <cstdint>

#include "base/errors.h"
#include "ui/headless/recording_widgets.h"
#include "ui/pages/page_control.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qvp;
  const Buffer bytes(data, data + size);
  ui::RecordingWidgetFactory factory;
  const texts::TLanguages languages;
  const texts::TLanguageStrings strings;
  ui::PageEnvironment environment{
      factory,         [&](const AnsiString&) { return std::optional<Buffer>(bytes); },
      SilentChannel(), languages,
      strings,         {}};
  ui::RecordingWidget back(ui::ControlKind::Button, "Back", nullptr);
  ui::RecordingWidget next(ui::ControlKind::Button, "Next", nullptr);
  ui::RecordingWidget cancel(ui::ControlKind::Button, "Cancel", nullptr);
  ui::RecordingWidget language(ui::ControlKind::Button, "Language", nullptr);
  ui::TSEPageControl pages(environment, {back, next, cancel, language});
  try {
    pages.LoadPages("Pages.txt");
  } catch (const Error&) {
    return 0;  // a bad number or name ends start-up with a message: a clean refusal
  }
  for (int i = -1; i <= static_cast<int>(pages.Pages.size()); ++i) pages.ShowPage(i);
  pages.RefreshTexts();
  ui::FindNamedControls(pages);
  return 0;
}
