#pragma once
// What a lower layer has to tell the user travels through a reporter that the
// top injects: the setup shows a message box, an unattended run and the
// builder print, tests record. Readers and the engine never show anything.
#include <functional>

#include "base/types.h"

namespace qvp {

using Reporter = std::function<void(const AnsiString& text, const AnsiString& caption)>;

}  // namespace qvp
