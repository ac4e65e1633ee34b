#pragma once
// What a game archive holds, for product authors checking a patch: every
// entry with its kind, sizes, place, date and whether its stored bytes check
// out, and the trailer's password and official flag.
#include <ostream>

#include "base/types.h"

namespace qvp::gamearchive {

// The file holds a footer (and trailer) that a game archive ends with.
bool LooksLikeGameArchive(const AnsiString& path);
// Exit code 0 when every entry checks out, 1 when some do not or the archive cannot be read.
int ListGameArchive(const AnsiString& path, std::ostream& out, std::ostream& err);

}  // namespace qvp::gamearchive
