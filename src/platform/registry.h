#pragma once
// Registry keys, each held by its own owner: opened below a root for reading,
// writing or creating, closed once by the owner that holds it last.
// Win32 backend: the real registry. Host backend: a text file under the host root.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/errors.h"
#include "base/types.h"

namespace qvp::platform {

enum class RegRoot : std::uint8_t { LocalMachine, CurrentUser, ClassesRoot, Users, CurrentConfig };

// A value of another type than the one asked for.
class RegistryError : public Error {
 public:
  using Error::Error;
};

enum class KeyAccess : std::uint8_t {
  Read,    // an existing key, its values read only
  Write,   // an existing key, its values read, written and deleted
  Create,  // as Write; a missing key is made, with its parents
};

// A value as the registry holds it, of any type (REG_SZ 1, REG_EXPAND_SZ 2,
// REG_BINARY 3, REG_DWORD 4, ...): what is read this way writes back exactly.
struct StoredRegistryValue {
  std::uint32_t Type = 0;
  Buffer Data;
  bool operator==(const StoredRegistryValue&) const = default;
};

// One open key. Move-only: a key is closed once, by its last owner, when it
// goes or when Close is called; a key moved from is closed.
class RegistryKey {
 public:
  // Opens root\path (a leading backslash is ignored); nothing when the key is
  // not there (Read, Write) or cannot be made (Create).
  static std::optional<RegistryKey> Open(RegRoot root, const AnsiString& path, KeyAccess access);

  RegistryKey(RegistryKey&& other) noexcept;
  RegistryKey& operator=(RegistryKey&& other) noexcept;
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  ~RegistryKey();

  void Close() noexcept;
  bool IsOpen() const noexcept { return state_ != nullptr; }

  // A missing value reads as empty; a value of another type raises RegistryError.
  // A closed key has no values, and one opened for reading takes no changes.
  bool ValueExists(const AnsiString& name) const;
  AnsiString ReadString(const AnsiString& name) const;
  std::optional<std::uint32_t> ReadInteger(const AnsiString& name) const;
  bool WriteString(const AnsiString& name, const AnsiString& value);
  // A text value as the registry holds it, UTF-16, whatever the system's code
  // page: the names of languages, products and folders of every script.
  WideString ReadText(const AnsiString& name) const;
  bool WriteText(const AnsiString& name, const WideString& value);
  bool WriteInteger(const AnsiString& name, std::uint32_t value);
  bool DeleteValue(const AnsiString& name);
  // Values of any type, as stored; nothing when there is no such value.
  std::optional<StoredRegistryValue> ReadStored(const AnsiString& name) const;
  bool WriteStored(const AnsiString& name, const StoredRegistryValue& value);
  // The names of the key's values and of the keys right below it.
  std::vector<AnsiString> ValueNames() const;
  std::vector<AnsiString> SubKeyNames() const;

 private:
  struct State;  // the backend's handle
  struct Release {
    void operator()(State* state) const noexcept;
  };
  explicit RegistryKey(State* opened) noexcept;
  std::unique_ptr<State, Release> state_;
};

// Keys of this process open now; each open adds one, each close takes it away.
std::size_t OpenRegistryKeys();

bool RegistryKeyExists(RegRoot root, const AnsiString& path);
// Deletes a key below the root with everything under it; never the root itself.
bool DeleteRegistryKey(RegRoot root, const AnsiString& path);
// Deletes root\path only when it holds no value and no key: what another
// program put there since stays. True when it is gone.
bool DeleteEmptyRegistryKey(RegRoot root, const AnsiString& path);

// The root's name as Windows writes it ("HKEY_LOCAL_MACHINE").
const char* RegRootName(RegRoot root);
// "HKLM", "HKCU", "HKCR", "HKU" or "HKCC" in any letter case; any other name means HKLM.
// The enumeration's values are the root codes stored in setup information (0 to 4).
RegRoot RegRootFromName(const AnsiString& name);
// Whether the name is one RegRootFromName reads (HKLM, HKCU, HKCR, HKU, HKCC, any letter case).
bool IsRegRootName(const AnsiString& name);
// The short name RegRootFromName reads back ("HKLM").
const char* RegRootShortName(RegRoot root);
// "HKEY_LOCAL_MACHINE" ... for the codes 0 to 4, "!ERROR!" for any other.
const char* RegRootDisplayName(int code);

}  // namespace qvp::platform
