/*
 * Fills the language list from the archive, picks the current language and finds one by the user's
 * choice. Loading comes first, since the lookups and descriptions work on the filled list. A
 * choice is tried as a number and, only if it is not one, as a name.
 */
#include "app/language_loader.h"

#include <string>

#include "base/text.h"
#include "platform/system.h"

namespace qvp::app {
namespace {

bool IsLanguageEntry(const AnsiString& name) { return AsciiUpperCase(name.substr(0, 9)) == "LANGUAGE-"; }

// Reads decimal or 0x digits: "1031" and "0x0407" give the same value. The limit on digits keeps
// the 32-bit sum from overflowing; 0 and values above 0xFFFF are refused. Nothing returned means
// the choice is treated as a name.
std::optional<std::uint16_t> IdentifierNamed(const AnsiString& choice) {
  const bool hex = choice.size() > 2 && choice[0] == '0' && (choice[1] | 0x20) == 'x';
  const AnsiString digits = hex ? choice.substr(2) : choice;
  if (digits.empty() || digits.size() > (hex ? 4u : 5u)) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : digits) {
    const char lower = static_cast<char>(c | 0x20);
    if (c >= '0' && c <= '9')
      value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(c - '0');
    else if (hex && lower >= 'a' && lower <= 'f')
      value = value * 16 + static_cast<std::uint32_t>(lower - 'a' + 10);
    else
      return std::nullopt;
  }
  if (value == 0 || value > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// In a Windows language identifier the low ten bits are the primary language and the rest the
// regional variant: 0x0407 and 0x0807 both give 7, German.
constexpr std::uint16_t kPrimaryLanguageMask = 0x03FF;

}  // namespace

void LoadArchiveLanguages(archive::TPak& pak, texts::TLanguages& languages, std::uint16_t systemLanguage) {
  pak.ForEachInGroup(0, [&](int index) {
    const AnsiString& name = pak.Entry(index)->Name;
    if (!IsLanguageEntry(name)) return;
    std::optional<Buffer> image = pak.ExtractEntry(index);
    // An entry that cannot be extracted is still passed on, as a null pointer with size 0.
    languages.AddLanguage(image ? image->data() : nullptr, image ? image->size() : 0, name.substr(9));
  });
  const int found = languages.FindLanguage(systemLanguage);
  // Without a match for the system's language the first one in the list is current.
  languages.CurrentIndex = found < 0 ? 0 : found;
}

int FindNamedLanguage(const texts::TLanguages& languages, const AnsiString& choice) {
  if (const auto id = IdentifierNamed(choice)) {
    // The exact match is sought in all languages before any related one, so a regional variant
    // earlier in the list cannot win over it.
    if (const int exact = languages.FindLanguage(*id); exact >= 0) return exact;
    for (int i = 0; i < languages.Count(); ++i)
      for (const std::uint16_t listed : languages.Language(i).Identifiers)
        if ((listed & kPrimaryLanguageMask) == (*id & kPrimaryLanguageMask)) return i;
    // A valid number that matches nothing ends here and is not tried as a name.
    return -1;
  }
  for (int i = 0; i < languages.Count(); ++i)
    if (NamesLanguage(languages.Language(i), choice)) return i;
  return -1;
}

bool NamesLanguage(const texts::TLanguage& language, const AnsiString& name) {
  // Without this test an empty name would match a language whose own name is empty.
  if (name.empty()) return false;
  const AnsiString wanted = platform::AnsiLowerCase(name);
  if (!language.EntryName.empty() && platform::AnsiLowerCase(language.EntryName) == wanted) return true;
  // A name the code page cannot hold would come back with "?" in it and
  // match whatever was typed in their place.
  const AnsiString own = platform::WideToAnsi(language.Name);
  return platform::AnsiToWide(own) == language.Name && platform::AnsiLowerCase(own) == wanted;
}

AnsiString DescribeLanguage(const texts::TLanguage& language) {
  // The entry name is preferred, and only the first identifier is shown, as in "German (1031)".
  AnsiString text = language.EntryName.empty() ? NarrowForMessage(language.Name) : language.EntryName;
  if (!language.Identifiers.empty()) text += " (" + std::to_string(language.Identifiers.front()) + ")";
  return text;
}

AnsiString DescribeLanguages(const texts::TLanguages& languages) {
  AnsiString text;
  for (int i = 0; i < languages.Count(); ++i)
    text += (i > 0 ? ", " : "") + DescribeLanguage(languages.Language(i));
  return text.empty() ? AnsiString("none") : text;
}

}  // namespace qvp::app
