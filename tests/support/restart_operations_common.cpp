/*
 * Picks the operations on one folder's files out of the system's restart list.
 */
#include "platform/system.h"
#include "support/restart_operations.h"

namespace qvp::test {

bool SourceBelow(const RestartOperation& operation, const AnsiString& folder) {
  // The added backslash keeps C:\Test2\a from counting as below C:\Test; the folder must therefore
  // come without one.
  const AnsiString prefix = platform::AnsiLowerCase(folder) + "\\";
  return platform::AnsiLowerCase(operation.Source).compare(0, prefix.size(), prefix) == 0;
}

std::vector<RestartOperation> RestartOperationsBelow(const AnsiString& folder) {
  std::vector<RestartOperation> below;
  for (const RestartOperation& operation : RestartOperations())
    if (SourceBelow(operation, folder)) below.push_back(operation);
  return below;
}

}  // namespace qvp::test
