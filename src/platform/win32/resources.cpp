/*
 * Replaces the main icon of an executable on disk. It first looks up the language each resource is
 * stored in, then writes icon 1 and the MAINICON group in a single update that is kept or dropped
 * as a whole.
 */
#include "platform/resources.h"

#include <windows.h>

#include "platform/win32/owners.h"
#include "platform/win32/wide.h"

namespace qvp::platform {
namespace {

BOOL CALLBACK FirstLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR found) {
  *reinterpret_cast<WORD*>(found) = language;
  // Returning FALSE ends the enumeration.
  return FALSE;  // the first is enough
}

// The language the file stores a resource in; neutral when it has none.
WORD ResourceLanguage(const std::wstring& exe, LPCWSTR type, LPCWSTR name) {
  WORD language = MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL);
  // Loaded as data, so none of its code runs. The module is released on return, before the update
  // needs to write the file.
  const win32::Module module(
      ::LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
  if (!module) return language;
  ::EnumResourceLanguagesW(module.Get(), type, name, FirstLanguage, reinterpret_cast<LONG_PTR>(&language));
  return language;
}

}  // namespace

bool ReplaceMainIcon(const AnsiString& exeFile, const Buffer& image, const Buffer& groupDirectory) {
  const std::wstring exe = win32::ToWide(exeFile);
  // Resources are keyed by language too; another language would add a second icon beside the old
  // one.
  const WORD iconLanguage = ResourceLanguage(exe, RT_ICON, MAKEINTRESOURCEW(1));
  const WORD groupLanguage = ResourceLanguage(exe, RT_GROUP_ICON, L"MAINICON");
  // FALSE keeps the file's other resources.
  HANDLE update = ::BeginUpdateResourceW(exe.c_str(), FALSE);
  if (!update) return false;
  const bool ok =
      ::UpdateResourceW(update, RT_ICON, MAKEINTRESOURCEW(1), iconLanguage,
                        const_cast<std::uint8_t*>(image.data()), static_cast<DWORD>(image.size())) &&
      ::UpdateResourceW(update, RT_GROUP_ICON, L"MAINICON", groupLanguage,
                        const_cast<std::uint8_t*>(groupDirectory.data()),
                        static_cast<DWORD>(groupDirectory.size()));
  // TRUE discards the pending changes, leaving the file as it was.
  return ::EndUpdateResourceW(update, ok ? FALSE : TRUE) && ok;
}

}  // namespace qvp::platform
