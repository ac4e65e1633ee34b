#pragma once
#include <cstdint>

#include "archive/pak.h"
#include "base/types.h"
#include "texts/languages.h"

namespace qvp::app {

// Adds every group-0 entry whose name starts with "LANGUAGE-" (any letter
// case) as a language, in archive order, then makes the one listing the
// system language current, or the first.
void LoadArchiveLanguages(archive::TPak& pak, texts::TLanguages& languages, std::uint16_t systemLanguage);

// The language a person names on the command line (/LANG=), or -1: a language
// identifier in decimal (1031) or hexadecimal (0x407), which a language
// listing it takes, or else the first of the same primary language (0x1407
// finds one that lists only 0x0407); or a language's own name (Deutsch) or
// its entry name (German), in any letter case.
int FindNamedLanguage(const texts::TLanguages& languages, const AnsiString& choice);
// The name is the language's own name or its entry name, in any letter case.
bool NamesLanguage(const texts::TLanguage& language, const AnsiString& name);

// "German (1031)": the entry name (or the language's own name) and its first
// identifier; "English (1033), German (1031)" for all of them, which the
// message that refuses an unknown /LANG= lists.
AnsiString DescribeLanguage(const texts::TLanguage& language);
AnsiString DescribeLanguages(const texts::TLanguages& languages);

}  // namespace qvp::app
