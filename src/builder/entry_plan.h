#pragma once
// What the archive carries for a compiled script, in order: the setup's own
// records, the files of group 0, the layout sets, the change log and the
// finaliser, then every group's files.
#include <filesystem>
#include <vector>

#include "archive/product_info.h"
#include "builder/native_files.h"
#include "builder/reporter.h"
#include "builder/setup_writer.h"
#include "commands/compiler.h"

namespace qvp::builder {

struct EntrySources {
  const CodePagePaths& Paths;
  std::filesystem::path Layouts;    // the folder of the layout sets
  std::filesystem::path Finaliser;  // the uninstaller's finaliser program
};

// False when an entry cannot be planned (reported).
bool PlanEntries(const commands::TCompiler& compiler, const archive::TProductInfo& product,
                 const EntrySources& sources, Reporter& report, std::vector<PlannedEntry>& entries);

}  // namespace qvp::builder
