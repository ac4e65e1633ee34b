#include "app/language_loader.h"

#include "base/text.h"

namespace qvp::app {
namespace {

bool IsLanguageEntry(const AnsiString& name) { return AsciiUpperCase(name.substr(0, 9)) == "LANGUAGE-"; }

}  // namespace

void LoadArchiveLanguages(archive::TPak& pak, texts::TLanguages& languages, std::uint16_t systemLanguage) {
  pak.ForEachInGroup(0, [&](int index) {
    if (!IsLanguageEntry(pak.Entry(index)->Name)) return;
    std::optional<Buffer> image = pak.ExtractEntry(index);
    languages.AddLanguage(image ? image->data() : nullptr, image ? image->size() : 0);
  });
  const int found = languages.FindLanguage(systemLanguage);
  languages.CurrentIndex = found < 0 ? 0 : found;
}

}  // namespace qvp::app
