#pragma once
// Texts made to fit a line of fixed width: the status line names files deep
// in the product's folders, and the end of a path is the part that tells.
#include <functional>

#include "base/types.h"

namespace qvp::ui {

// The text itself when it fits; otherwise its start and its end with an
// ellipsis between them, as much of both as fits. The end kept is the part
// after the last backslash (the file's name) when the line holds it, then
// whatever of the end fits; a text without a backslash keeps as much of its
// start as of its end.
WideString ShortenInMiddle(const WideString& text, const std::function<bool(const WideString&)>& fits);

}  // namespace qvp::ui
