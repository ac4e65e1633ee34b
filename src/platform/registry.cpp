/*
 * Holds what every registry backend shares: the ownership of open keys and the names of the roots.
 * A backend's Open passes a new State to the private constructor, which counts it; Close releases
 * it through the backend's Release and takes it off the count. The root functions read one table,
 * indexed by the RegRoot codes, so table and enumeration must keep the same order.
 */
#include "platform/registry.h"

#include <atomic>
#include <iterator>
#include <utility>

#include "base/text.h"

namespace qvp::platform {

namespace {

// Each root's names, in the order of its codes.
struct RootNames {
  const char* Long;
  const char* Short;
};
constexpr RootNames kRootNames[] = {{"HKEY_LOCAL_MACHINE", "HKLM"},
                                    {"HKEY_CURRENT_USER", "HKCU"},
                                    {"HKEY_CLASSES_ROOT", "HKCR"},
                                    {"HKEY_USERS", "HKU"},
                                    {"HKEY_CURRENT_CONFIG", "HKCC"}};

// Atomic because keys may be opened and closed on several threads.
std::atomic<std::size_t> openKeys{0};

const RootNames& NamesOf(RegRoot root) {
  const auto code = static_cast<std::size_t>(root);
  return kRootNames[code < std::size(kRootNames) ? code : 0];
}

}  // namespace

RegistryKey::RegistryKey(State* opened) noexcept : state_(opened) {
  if (state_) ++openKeys;
}

// Moving empties the other key's pointer, so the count stays right without a change.
RegistryKey::RegistryKey(RegistryKey&& other) noexcept : state_(std::move(other.state_)) {}

RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept {
  if (this != &other) {
    // The key held so far must leave the count before its pointer is replaced.
    Close();
    state_ = std::move(other.state_);
  }
  return *this;
}

RegistryKey::~RegistryKey() { Close(); }

void RegistryKey::Close() noexcept {
  // Makes a second Close, or one on a moved-from key, do nothing.
  if (!state_) return;
  state_.reset();
  --openKeys;
}

std::size_t OpenRegistryKeys() { return openKeys.load(); }

const char* RegRootName(RegRoot root) { return NamesOf(root).Long; }

const char* RegRootDisplayName(int code) {
  return code >= 0 && code <= 4 ? RegRootName(static_cast<RegRoot>(code)) : "!ERROR!";
}

const char* RegRootShortName(RegRoot root) { return NamesOf(root).Short; }

bool IsRegRootName(const AnsiString& name) {
  const AnsiString upper = AsciiUpperCase(name);
  for (const RootNames& names : kRootNames)
    if (upper == names.Short) return true;
  return false;
}

RegRoot RegRootFromName(const AnsiString& name) {
  const AnsiString upper = AsciiUpperCase(name);
  for (std::size_t code = 0; code < std::size(kRootNames); ++code)
    if (upper == kRootNames[code].Short) return static_cast<RegRoot>(code);
  return RegRoot::LocalMachine;
}

}  // namespace qvp::platform
