// The second half of start-up. For now it loads the interface languages and
// chooses the current one; the script, the installation folder and the wizard
// join it as they arrive.
#include <cctype>

#include "app/startup.h"
#include "archive/process_objects.h"
#include "ui/languages.h"

namespace qvp::app {
namespace {

bool IsLanguageEntry(const AnsiString& name) {
  static const char kPrefix[] = "LANGUAGE-";
  if (name.size() < 9) return false;
  for (std::size_t i = 0; i < 9; ++i) {
    char c = name[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kPrefix[i]) return false;
  }
  return true;
}

void LoadLanguages(archive::TPak& pak, std::uint16_t systemLanguage) {
  ui::TLanguages& languages = ui::Languages();
  pak.ForEachInGroup(0, [&](int index) {
    if (!IsLanguageEntry(pak.Entry(index)->Name)) return;
    std::optional<Buffer> image = pak.ExtractEntry(index);
    languages.AddLanguage(image ? image->data() : nullptr, image ? image->size() : 0);
  });
  const int found = languages.FindLanguage(systemLanguage);
  languages.CurrentIndex = found < 0 ? 0 : found;
}

}  // namespace

int CompleteStartup(StartupState& state) {
  LoadLanguages(*archive::SetupArchive(), state.SystemLanguage);
  return kExitDone;
}

}  // namespace qvp::app
