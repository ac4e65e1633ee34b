// Fuzz target: any bytes as a language file, then its texts as token sources.
#include <cstddef>
#include <cstdint>

#include "base/errors.h"
#include "ui/languages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qvp;
  ui::TLanguages languages;
  try {
    languages.AddLanguage(data, size);
  } catch (const Error&) {
    return 0;
  }
  languages.CurrentIndex = 0;
  for (const ui::TLID& text : languages.Language(0).Texts) {
    try {
      languages.ResolveTokens(text.Text);
    } catch (const ConversionError&) {
    }
  }
  return 0;
}
