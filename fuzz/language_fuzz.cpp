// Fuzz target: any bytes as a language file, then its texts as token sources.
#include <cstddef>
#include <cstdint>

#include "base/errors.h"
#include "texts/languages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qvp;
  texts::TLanguages languages;
  try {
    languages.AddLanguage(data, size);
  } catch (const Error&) {
    return 0;
  }
  languages.CurrentIndex = 0;
  // Each text may insert up to the length cap: resolving every text of a
  // large file would spend seconds on one input and starve the search.
  std::size_t resolved = 0;
  for (const texts::TLID& text : languages.Language(0).Texts) {
    if (resolved > 4 * texts::TLanguages::kMaxInsertedLength) break;
    try {
      resolved += languages.ResolveTokens(text.Text).size();
    } catch (const ConversionError&) {
    }
  }
  return 0;
}
