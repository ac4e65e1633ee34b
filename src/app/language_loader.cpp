#include "app/language_loader.h"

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

}  // namespace

void LoadArchiveLanguages(archive::TPak& pak, ui::TLanguages& languages, std::uint16_t systemLanguage) {
  pak.ForEachInGroup(0, [&](int index) {
    if (!IsLanguageEntry(pak.Entry(index)->Name)) return;
    std::optional<Buffer> image = pak.ExtractEntry(index);
    languages.AddLanguage(image ? image->data() : nullptr, image ? image->size() : 0);
  });
  const int found = languages.FindLanguage(systemLanguage);
  languages.CurrentIndex = found < 0 ? 0 : found;
}

}  // namespace qvp::app
