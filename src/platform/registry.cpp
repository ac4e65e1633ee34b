/*
 * Translates between registry root codes and their long and short names through one table.
 */
#include "platform/registry.h"

#include <iterator>

#include "base/text.h"

namespace qvp::platform {

namespace {

// Each root's names, in the order of its codes.
struct RootNames {
  const char* Long;
  const char* Short;
};
// The row number is cast to a RegRoot and back, so the rows must keep the enumeration's order.
constexpr RootNames kRootNames[] = {{"HKEY_LOCAL_MACHINE", "HKLM"},
                                    {"HKEY_CURRENT_USER", "HKCU"},
                                    {"HKEY_CLASSES_ROOT", "HKCR"},
                                    {"HKEY_USERS", "HKU"},
                                    {"HKEY_CURRENT_CONFIG", "HKCC"}};

const RootNames& NamesOf(RegRoot root) {
  const auto code = static_cast<std::size_t>(root);
  // A code past the table, such as 5, takes row 0.
  return kRootNames[code < std::size(kRootNames) ? code : 0];
}

}  // namespace

const char* RegRootName(RegRoot root) { return NamesOf(root).Long; }

const char* RegRootDisplayName(int code) {
  // The range is tested before the cast: RegRoot holds one byte, so 256 would turn into 0.
  return code >= 0 && code <= 4 ? RegRootName(static_cast<RegRoot>(code)) : "!ERROR!";
}

const char* RegRootShortName(RegRoot root) { return NamesOf(root).Short; }

RegRoot RegRootFromName(const AnsiString& name) {
  const AnsiString upper = AsciiUpperCase(name);
  for (std::size_t code = 0; code < std::size(kRootNames); ++code)
    if (upper == kRootNames[code].Short) return static_cast<RegRoot>(code);
  // Long names are not matched, so they end here too.
  return RegRoot::LocalMachine;
}

}  // namespace qvp::platform
