/*
 * Reads and writes the Windows registry through one open key at a time. SetRoot picks the root,
 * OpenKey or OpenKeyReadOnly opens a path below it, and the value methods then work on that key.
 * Without an open key they report failure or return an empty result. KeyExists and DeleteKey take
 * a path from the root instead and leave the open key alone.
 */
#include "platform/registry.h"

#include <windows.h>

#include <utility>
#include <vector>

#include "platform/win32/owners.h"
#include "platform/win32/wide.h"

namespace qvp::platform {
namespace {

HKEY RootHandle(RegRoot root) {
  switch (root) {
    case RegRoot::LocalMachine:
      return HKEY_LOCAL_MACHINE;
    case RegRoot::CurrentUser:
      return HKEY_CURRENT_USER;
    case RegRoot::ClassesRoot:
      return HKEY_CLASSES_ROOT;
    case RegRoot::Users:
      return HKEY_USERS;
    case RegRoot::CurrentConfig:
      return HKEY_CURRENT_CONFIG;
  }
  // Reached only for a value outside the enumeration.
  return HKEY_CURRENT_USER;
}

// Drops one leading backslash, since the API expects paths relative to the root: \Software\Demo
// becomes Software\Demo.
std::wstring KeyPath(const AnsiString& path) {
  return win32::ToWide(!path.empty() && path[0] == '\\' ? path.substr(1) : path);
}

}  // namespace

struct Registry::Key {
  explicit Key(win32::RegKey opened) : handle(std::move(opened)) {}
  win32::RegKey handle;
};

Registry::Registry() = default;
// Defined here because destroying key_ needs the complete Key type.
Registry::~Registry() = default;

// The open key lies under the old root, so it is closed before the root changes.
void Registry::SetRoot(RegRoot root) {
  CloseKey();
  root_ = root;
}

// The previous key is closed first, so after a failure no key is open. With canCreate, missing
// keys along the path are created too. Full access is requested either way, so a key the user may
// only read needs OpenKeyReadOnly.
bool Registry::OpenKey(const AnsiString& path, bool canCreate) {
  CloseKey();
  HKEY handle = nullptr;
  LONG rc;
  if (canCreate)
    rc = ::RegCreateKeyExW(RootHandle(root_), KeyPath(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_ALL_ACCESS, nullptr, &handle, nullptr);
  else
    rc = ::RegOpenKeyExW(RootHandle(root_), KeyPath(path).c_str(), 0, KEY_ALL_ACCESS, &handle);
  if (rc != ERROR_SUCCESS) return false;
  key_ = std::make_unique<Key>(win32::RegKey(handle));
  return true;
}

bool Registry::OpenKeyReadOnly(const AnsiString& path) {
  CloseKey();
  HKEY handle = nullptr;
  if (::RegOpenKeyExW(RootHandle(root_), KeyPath(path).c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
    return false;
  key_ = std::make_unique<Key>(win32::RegKey(handle));
  return true;
}

void Registry::CloseKey() { key_.reset(); }

bool Registry::HasOpenKey() const { return key_ != nullptr; }

// False can also mean that the key exists but may not be read.
bool Registry::KeyExists(const AnsiString& path) {
  HKEY handle = nullptr;
  if (::RegOpenKeyExW(RootHandle(root_), KeyPath(path).c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
    return false;
  const win32::RegKey opened(handle);  // only asked whether it opens
  return true;
}

// Deletes the key with all its subkeys and values. The check comes after KeyPath, so a lone
// backslash is refused like an empty path.
bool Registry::DeleteKey(const AnsiString& path) {
  const std::wstring wide = KeyPath(path);
  if (wide.empty()) return false;  // never the whole root
  return ::RegDeleteTreeW(RootHandle(root_), wide.c_str()) == ERROR_SUCCESS;
}

bool Registry::ValueExists(const AnsiString& name) {
  return key_ && ::RegQueryValueExW(key_->handle.Get(), win32::ToWide(name).c_str(), nullptr, nullptr,
                                    nullptr, nullptr) == ERROR_SUCCESS;
}

// Asks for the size first, then for the data. A missing value gives an empty string, while a value
// that is not a string type throws. REG_EXPAND_SZ text is returned with its variables unexpanded.
AnsiString Registry::ReadString(const AnsiString& name) {
  if (!key_) return {};
  const std::wstring wideName = win32::ToWide(name);
  DWORD type = 0, size = 0;
  if (::RegQueryValueExW(key_->handle.Get(), wideName.c_str(), nullptr, &type, nullptr, &size) !=
      ERROR_SUCCESS)
    return {};
  if (type != REG_SZ && type != REG_EXPAND_SZ) throw RegistryError("Invalid data type for '" + name + "'");
  // The size is in bytes and the stored text may lack a terminator, so one spare character is
  // added: "abc" stored with its terminator is 8 bytes, giving 4 + 1 characters.
  std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
  if (::RegQueryValueExW(key_->handle.Get(), wideName.c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
    return {};
  // Uses the size from the second call, then strips the terminators that were stored as part of
  // the data.
  std::wstring text(data.data(), size / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return win32::FromWide(text);
}

std::optional<std::uint32_t> Registry::ReadInteger(const AnsiString& name) {
  if (!key_) return std::nullopt;
  DWORD type = 0, value = 0, size = sizeof value;
  if (::RegQueryValueExW(key_->handle.Get(), win32::ToWide(name).c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS)
    return std::nullopt;
  if (type != REG_DWORD) throw RegistryError("Invalid data type for '" + name + "'");
  return value;
}

bool Registry::WriteString(const AnsiString& name, const AnsiString& value) {
  if (!key_) return false;
  const std::wstring wide = win32::ToWide(value);
  // The length is in bytes and must count the terminator: "abc" is written as (3 + 1) * 2 = 8
  // bytes.
  return ::RegSetValueExW(key_->handle.Get(), win32::ToWide(name).c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(wide.c_str()),
                          static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool Registry::WriteInteger(const AnsiString& name, std::uint32_t value) {
  if (!key_) return false;
  const DWORD data = value;
  return ::RegSetValueExW(key_->handle.Get(), win32::ToWide(name).c_str(), 0, REG_DWORD,
                          reinterpret_cast<const BYTE*>(&data), sizeof data) == ERROR_SUCCESS;
}

bool Registry::DeleteValue(const AnsiString& name) {
  return key_ && ::RegDeleteValueW(key_->handle.Get(), win32::ToWide(name).c_str()) == ERROR_SUCCESS;
}

}  // namespace qvp::platform
