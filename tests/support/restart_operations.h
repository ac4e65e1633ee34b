#pragma once
// What the system is to do with files when it next starts, as a run asked
// it: read back for the tests of files in use.
#include <vector>

#include "base/types.h"

namespace qvp::test {

struct RestartOperation {
  AnsiString Source;
  AnsiString Target;  // empty: the source is deleted
  bool operator==(const RestartOperation&) const = default;
};

// The system's list, names as the program gave them (without the system's
// own prefixes), in order.
std::vector<RestartOperation> RestartOperations();
// The operation's source lies below the folder (letter case aside).
bool SourceBelow(const RestartOperation& operation, const AnsiString& folder);
// The operations whose source lies below the folder.
std::vector<RestartOperation> RestartOperationsBelow(const AnsiString& folder);
// Takes the operations whose source lies below the folder off the list, so
// that a restart of the test machine never acts on a test's files.
void ForgetRestartOperationsBelow(const AnsiString& folder);

}  // namespace qvp::test
