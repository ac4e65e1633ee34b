#pragma once
// The process-wide objects of the archive subsystem: the setup archive that
// start-up opens, its setup information and its compiled script. They live
// until the process ends; start-up fills them once.
#include <memory>

#include "archive/comp_lines.h"
#include "archive/pak.h"
#include "archive/setup_info.h"

namespace qvp::archive {

TSetupInfoFile& SetupInfoFile();
TCompLines& CompiledLines();
// The archive start-up opened, or nullptr before that.
TPak* SetupArchive();
void SetSetupArchive(std::unique_ptr<TPak> pak);

}  // namespace qvp::archive
