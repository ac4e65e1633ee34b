// The host layer keeps the list as text in its registry: "source|target|" pairs.
#include <optional>

#include "platform/host/restart_operations.h"
#include "platform/registry.h"
#include "support/restart_operations.h"

namespace qvp::test {

namespace {

// Reading and rewriting the list share this one way in; without a value there is no key to work
// on.
std::optional<platform::RegistryKey> OpenList() {
  return platform::RegistryKey::Open(platform::RegRoot::LocalMachine, platform::host::kRestartOperationsKey,
                                     platform::KeyAccess::Write);
}

}  // namespace

std::vector<RestartOperation> RestartOperations() {
  std::vector<RestartOperation> operations;
  const std::optional<platform::RegistryKey> list = OpenList();
  if (!list) return operations;
  const AnsiString text = list->ReadString(platform::host::kRestartOperationsValue);
  std::vector<AnsiString> names;
  // A name counts only once its bar is found: "a|b|c||" gives a, b, c and an empty name, and text
  // after the last bar is dropped.
  for (std::size_t pos = 0, bar; (bar = text.find('|', pos)) != AnsiString::npos; pos = bar + 1)
    names.push_back(text.substr(pos, bar - pos));
  // An empty target stays, as it means deletion; a last name without a partner is left out.
  for (std::size_t i = 0; i + 1 < names.size(); i += 2) operations.push_back({names[i], names[i + 1]});
  return operations;
}

void ForgetRestartOperationsBelow(const AnsiString& folder) {
  AnsiString kept;
  // Kept pairs go back in the same order and form, so RestartOperations can read them again.
  for (const RestartOperation& operation : RestartOperations())
    if (!SourceBelow(operation, folder)) kept += operation.Source + "|" + operation.Target + "|";
  if (std::optional<platform::RegistryKey> list = OpenList())
    list->WriteString(platform::host::kRestartOperationsValue, kept);
}

}  // namespace qvp::test
