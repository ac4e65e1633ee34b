#include "platform/registry.h"

#include <windows.h>

#include <iterator>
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

struct RegistryKey::State {
  win32::RegKey handle;
  bool writable = false;
};

void RegistryKey::Release::operator()(State* state) const noexcept { delete state; }

std::optional<RegistryKey> RegistryKey::Open(RegRoot root, const AnsiString& path, KeyAccess access) {
  HKEY handle = nullptr;
  const std::wstring wide = KeyPath(path);
  LONG rc = ERROR_INVALID_PARAMETER;
  switch (access) {
    case KeyAccess::Read:
      rc = ::RegOpenKeyExW(RootHandle(root), wide.c_str(), 0, KEY_READ, &handle);
      break;
    case KeyAccess::Write:
      rc = ::RegOpenKeyExW(RootHandle(root), wide.c_str(), 0, KEY_ALL_ACCESS, &handle);
      break;
    case KeyAccess::Create:
      rc = ::RegCreateKeyExW(RootHandle(root), wide.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_ALL_ACCESS, nullptr, &handle, nullptr);
      break;
  }
  if (rc != ERROR_SUCCESS) return std::nullopt;
  win32::RegKey owned(handle);  // closed should the owner not be made
  return RegistryKey(new State{std::move(owned), access != KeyAccess::Read});
}

bool RegistryKeyExists(RegRoot root, const AnsiString& path) {
  return RegistryKey::Open(root, path, KeyAccess::Read).has_value();
}

bool DeleteRegistryKey(RegRoot root, const AnsiString& path) {
  const std::wstring wide = KeyPath(path);
  if (wide.empty()) return false;  // never the whole root
  return ::RegDeleteTreeW(RootHandle(root), wide.c_str()) == ERROR_SUCCESS;
}

bool DeleteEmptyRegistryKey(RegRoot root, const AnsiString& path) {
  const std::wstring wide = KeyPath(path);
  if (wide.empty()) return false;  // never the whole root
  HKEY handle = nullptr;
  if (::RegOpenKeyExW(RootHandle(root), wide.c_str(), 0, KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS, &handle) !=
      ERROR_SUCCESS)
    return !RegistryKeyExists(root, path);
  DWORD keys = 0, values = 0;
  const LONG rc = ::RegQueryInfoKeyW(handle, nullptr, nullptr, nullptr, &keys, nullptr, nullptr, &values,
                                     nullptr, nullptr, nullptr, nullptr);
  ::RegCloseKey(handle);
  if (rc != ERROR_SUCCESS || keys != 0 || values != 0) return false;
  return ::RegDeleteKeyW(RootHandle(root), wide.c_str()) == ERROR_SUCCESS;
}

bool RegistryKey::ValueExists(const AnsiString& name) const {
  return state_ && ::RegQueryValueExW(state_->handle.Get(), win32::ToWide(name).c_str(), nullptr, nullptr,
                                      nullptr, nullptr) == ERROR_SUCCESS;
}

WideString RegistryKey::ReadText(const AnsiString& name) const {
  if (!state_) return {};
  const HKEY key = state_->handle.Get();
  const std::wstring wideName = win32::ToWide(name);
  DWORD type = 0, size = 0;
  if (::RegQueryValueExW(key, wideName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return {};
  if (type != REG_SZ && type != REG_EXPAND_SZ) throw RegistryError("Invalid data type for '" + name + "'");
  std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
  if (::RegQueryValueExW(key, wideName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                         &size) != ERROR_SUCCESS)
    return {};
  WideString text(data.begin(), data.begin() + size / sizeof(wchar_t));
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  return text;
}

AnsiString RegistryKey::ReadString(const AnsiString& name) const {
  const WideString text = ReadText(name);
  return win32::FromWide(std::wstring(text.begin(), text.end()));
}

std::optional<std::uint32_t> RegistryKey::ReadInteger(const AnsiString& name) const {
  if (!state_) return std::nullopt;
  DWORD type = 0, value = 0, size = sizeof value;
  if (::RegQueryValueExW(state_->handle.Get(), win32::ToWide(name).c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS)
    return std::nullopt;
  if (type != REG_DWORD) throw RegistryError("Invalid data type for '" + name + "'");
  return value;
}

bool RegistryKey::WriteText(const AnsiString& name, const WideString& value) {
  if (!state_ || !state_->writable) return false;
  const std::wstring wide(value.begin(), value.end());
  return ::RegSetValueExW(state_->handle.Get(), win32::ToWide(name).c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(wide.c_str()),
                          static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool RegistryKey::WriteString(const AnsiString& name, const AnsiString& value) {
  const std::wstring wide = win32::ToWide(value);
  return WriteText(name, WideString(wide.begin(), wide.end()));
}

bool RegistryKey::WriteInteger(const AnsiString& name, std::uint32_t value) {
  if (!state_ || !state_->writable) return false;
  const DWORD data = value;
  return ::RegSetValueExW(state_->handle.Get(), win32::ToWide(name).c_str(), 0, REG_DWORD,
                          reinterpret_cast<const BYTE*>(&data), sizeof data) == ERROR_SUCCESS;
}

bool RegistryKey::DeleteValue(const AnsiString& name) {
  return state_ && state_->writable &&
         ::RegDeleteValueW(state_->handle.Get(), win32::ToWide(name).c_str()) == ERROR_SUCCESS;
}

std::optional<StoredRegistryValue> RegistryKey::ReadStored(const AnsiString& name) const {
  if (!state_) return std::nullopt;
  const std::wstring wideName = win32::ToWide(name);
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD type = 0, size = 0;
    if (::RegQueryValueExW(state_->handle.Get(), wideName.c_str(), nullptr, &type, nullptr, &size) !=
        ERROR_SUCCESS)
      return std::nullopt;
    StoredRegistryValue value{type, Buffer(size)};
    const LONG rc =
        ::RegQueryValueExW(state_->handle.Get(), wideName.c_str(), nullptr, &type, value.Data.data(), &size);
    if (rc == ERROR_MORE_DATA) continue;  // it grew in between
    if (rc != ERROR_SUCCESS) return std::nullopt;
    value.Type = type;
    value.Data.resize(size);
    return value;
  }
  return std::nullopt;
}

bool RegistryKey::WriteStored(const AnsiString& name, const StoredRegistryValue& value) {
  return state_ && state_->writable &&
         ::RegSetValueExW(state_->handle.Get(), win32::ToWide(name).c_str(), 0, value.Type,
                          value.Data.empty() ? nullptr : value.Data.data(),
                          static_cast<DWORD>(value.Data.size())) == ERROR_SUCCESS;
}

std::vector<AnsiString> RegistryKey::ValueNames() const {
  std::vector<AnsiString> names;
  if (!state_) return names;
  for (DWORD index = 0;; ++index) {
    wchar_t name[16384];  // the longest value name the registry allows, and its end
    DWORD length = static_cast<DWORD>(std::size(name));
    if (::RegEnumValueW(state_->handle.Get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      break;
    names.push_back(win32::FromWide(std::wstring(name, length)));
  }
  return names;
}

std::vector<AnsiString> RegistryKey::SubKeyNames() const {
  std::vector<AnsiString> names;
  if (!state_) return names;
  for (DWORD index = 0;; ++index) {
    wchar_t name[256];  // the longest key name, and its end
    DWORD length = static_cast<DWORD>(std::size(name));
    if (::RegEnumKeyExW(state_->handle.Get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      break;
    names.push_back(win32::FromWide(std::wstring(name, length)));
  }
  return names;
}

}  // namespace qvp::platform
