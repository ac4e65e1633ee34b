#pragma once
// The builder's own directives: they fill the product information, choose how
// the archive is packed or whose rights the setup runs with, and compile to no
// line. One row each, as the commands have theirs.
#include <functional>
#include <string>
#include <vector>

#include "archive/product_info.h"
#include "archive/setup_info.h"
#include "builder/reporter.h"
#include "builder/script_reader.h"
#include "builder/setup_writer.h"

namespace qvp::builder {

// What the directives set.
struct DirectiveTargets {
  ArchiveSettings& Archive;
  archive::TProductInfo& Product;
  archive::TSetupInfo& Info;
  // A text argument in the setup's code page (reports what it cannot hold).
  std::function<AnsiString(const ScriptLine&, const std::string&)> Convert;
};

// True when the line is one of the builder's directives, applied or reported
// as an error; false for any other keyword.
bool ApplyDirective(const ScriptLine& line, DirectiveTargets& targets, Reporter& report);

struct DirectiveUsage {
  const char* Keyword;
  const char* Usage;  // the line as an author writes it: "solid yes|no"
};
// Every directive, in table order.
std::vector<DirectiveUsage> DirectiveUsages();

}  // namespace qvp::builder
