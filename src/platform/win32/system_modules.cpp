/*
 * Turns a library's file name into a full path under the system folder and loads it from there.
 */
#include "platform/win32/system_modules.h"

#include <string>

namespace qvp::platform::win32 {

Module LoadSystemModule(const wchar_t* fileName) {
  wchar_t folder[MAX_PATH + 1] = {};
  const UINT n = ::GetSystemDirectoryW(folder, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) return Module();
  std::wstring path(folder, n);
  path += L'\\';
  path += fileName;
  // With this flag the search for the library's own imports starts in its folder, not the
  // program's.
  return Module(::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}

}  // namespace qvp::platform::win32
