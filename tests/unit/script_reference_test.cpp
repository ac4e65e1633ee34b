// The README's script reference against the builder's own tables: every
// command and every directive the builder knows is there with its usage line,
// so that the reference cannot fall behind the code.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "builder/directives.h"
#include "commands/command.h"

namespace qvp {
namespace {

// The README's "## Script reference" section, up to the next section; empty when there is none.
std::string ScriptReference() {
  std::ifstream in(std::string(QVP_TEST_SOURCE_DIR) + "/README.md", std::ios::binary);
  const std::string readme((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t start = readme.find("\n## Script reference\n");
  if (start == std::string::npos) return {};
  return readme.substr(start, readme.find("\n## ", start + 1) - start);
}

TEST(ScriptReference, NamesEveryCommandAndDirectiveWithItsUsage) {
  const std::string reference = ScriptReference();
  ASSERT_FALSE(reference.empty()) << "README.md has no \"## Script reference\" section";
  auto check = [&](const std::string& keyword, const std::string& usage) {
    // The usage is what qvpbuild prints for a line with too few arguments: it starts with its keyword.
    EXPECT_TRUE(usage == keyword || usage.rfind(keyword + " ", 0) == 0) << usage;
    EXPECT_NE(reference.find("`" + usage + "`"), std::string::npos)
        << "the script reference lacks `" << usage << "`";
  };
  commands::TCommandList commands;
  commands::RegisterCommands(commands);
  for (int i = 0; i < commands.Count(); ++i) check(commands.At(i).Keyword(), commands.At(i).Usage());
  for (const builder::DirectiveUsage& directive : builder::DirectiveUsages())
    check(directive.Keyword, directive.Usage);
}

}  // namespace
}  // namespace qvp
