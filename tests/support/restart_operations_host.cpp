// The host layer keeps the list as text in its registry: "source|target|" pairs.
#include "platform/host/restart_operations.h"
#include "platform/registry.h"
#include "support/restart_operations.h"

namespace qvp::test {

namespace {

bool OpenList(platform::Registry& registry) {
  registry.SetRoot(platform::RegRoot::LocalMachine);
  return registry.OpenKey(platform::host::kRestartOperationsKey, false);
}

}  // namespace

std::vector<RestartOperation> RestartOperations() {
  platform::Registry registry;
  std::vector<RestartOperation> operations;
  // A key that does not open counts as an empty list.
  if (!OpenList(registry)) return operations;
  const AnsiString text = registry.ReadString(platform::host::kRestartOperationsValue);
  std::vector<AnsiString> names;
  // A name ends at its bar, and text after the last bar is dropped. "a|b|c||" gives a, b, c and an
  // empty name, so the second pair has an empty target and means a deletion.
  for (std::size_t pos = 0, bar; (bar = text.find('|', pos)) != AnsiString::npos; pos = bar + 1)
    names.push_back(text.substr(pos, bar - pos));
  for (std::size_t i = 0; i + 1 < names.size(); i += 2) operations.push_back({names[i], names[i + 1]});
  return operations;
}

// Rebuilds the whole text from the operations that stay and writes it over the old one; when none
// stay, the value becomes an empty string.
void ForgetRestartOperationsBelow(const AnsiString& folder) {
  AnsiString kept;
  for (const RestartOperation& operation : RestartOperations())
    if (!SourceBelow(operation, folder)) kept += operation.Source + "|" + operation.Target + "|";
  platform::Registry registry;
  if (OpenList(registry)) registry.WriteString(platform::host::kRestartOperationsValue, kept);
}

}  // namespace qvp::test
