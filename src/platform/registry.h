#pragma once
// The registry accessor: a root, at most one open key, text and number values.
// Win32 backend: the real registry. Host backend: a text file under the host root.
#include <cstdint>
#include <memory>
#include <optional>

#include "base/errors.h"
#include "base/types.h"

namespace qvp::platform {

enum class RegRoot : std::uint8_t { LocalMachine, CurrentUser, ClassesRoot, Users, CurrentConfig };

// A value of another type than the one asked for.
class RegistryError : public Error {
 public:
  using Error::Error;
};

class Registry {
 public:
  Registry();
  ~Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // Closes any open key. The root starts as CurrentUser.
  void SetRoot(RegRoot root);
  RegRoot Root() const { return root_; }

  // Opens a key below the root (a leading backslash is ignored); with canCreate a missing key is made.
  bool OpenKey(const AnsiString& path, bool canCreate);
  bool OpenKeyReadOnly(const AnsiString& path);
  void CloseKey();
  bool HasOpenKey() const;

  bool KeyExists(const AnsiString& path);
  // Deletes a key below the root with everything under it.
  bool DeleteKey(const AnsiString& path);

  // Values of the open key. A missing value reads as empty; a value of another type raises RegistryError.
  bool ValueExists(const AnsiString& name);
  AnsiString ReadString(const AnsiString& name);
  std::optional<std::uint32_t> ReadInteger(const AnsiString& name);
  bool WriteString(const AnsiString& name, const AnsiString& value);
  bool WriteInteger(const AnsiString& name, std::uint32_t value);
  bool DeleteValue(const AnsiString& name);

 private:
  struct Key;
  RegRoot root_ = RegRoot::CurrentUser;
  std::unique_ptr<Key> key_;
};

// The root's name as Windows writes it ("HKEY_LOCAL_MACHINE").
const char* RegRootName(RegRoot root);
// "HKLM", "HKCU", "HKCR", "HKU" or "HKCC" in any letter case; any other name means HKLM.
// The enumeration's values are the root codes stored in setup information (0 to 4).
RegRoot RegRootFromName(const AnsiString& name);
// The short name RegRootFromName reads back ("HKLM").
const char* RegRootShortName(RegRoot root);
// "HKEY_LOCAL_MACHINE" ... for the codes 0 to 4, "!ERROR!" for any other.
const char* RegRootDisplayName(int code);

}  // namespace qvp::platform
