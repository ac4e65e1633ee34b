#pragma once
#include <cstdint>

#include "archive/pak.h"
#include "texts/languages.h"

namespace qvp::app {

// Adds every group-0 entry whose name starts with "LANGUAGE-" (any letter
// case) as a language, in archive order, then makes the one listing the
// system language current, or the first.
void LoadArchiveLanguages(archive::TPak& pak, texts::TLanguages& languages, std::uint16_t systemLanguage);

}  // namespace qvp::app
