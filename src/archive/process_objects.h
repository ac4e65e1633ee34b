#pragma once
// The archive subsystem's objects of the current run: the setup archive that
// start-up opens, its setup information, its compiled script and the
// product's record. They are members of the run object (engine::TSetupRun),
// which binds them here; before any run exists the accessors give objects of
// their own.
#include <memory>

#include "archive/comp_lines.h"
#include "archive/pak.h"
#include "archive/product_info.h"
#include "archive/setup_info.h"

namespace qvp::archive {

TSetupInfoFile& SetupInfoFile();
TCompLines& CompiledLines();
// The archive start-up opened, or nullptr before that.
TPak* SetupArchive();
void SetSetupArchive(std::unique_ptr<TPak> pak);

// What a run binds (all nullptr: unbound).
struct RunObjects {
  TSetupInfoFile* SetupInfoFile = nullptr;
  TCompLines* CompiledLines = nullptr;
  TProductInfo* ProductInfo = nullptr;
  std::unique_ptr<TPak>* SetupArchive = nullptr;
};
void BindRunObjects(const RunObjects& objects);

}  // namespace qvp::archive
