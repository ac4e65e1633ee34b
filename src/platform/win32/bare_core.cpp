// The part of the bare calls that the full layer shares (qvp_platform_core):
// no state, so any thread may call it.
#include "platform/bare.h"

#include <windows.h>

#include "platform/win32/bare_win32.h"

namespace qvp::platform::bare {

void HardenDllSearch() {
  // Looked up rather than imported: systems without the call still start.
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  if (HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll")) {
    auto fn = reinterpret_cast<SetDefaultDllDirectoriesFn>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "SetDefaultDllDirectories")));
    if (fn) fn(LOAD_LIBRARY_SEARCH_SYSTEM32);
  }
  ::SetDllDirectoryW(L"");  // the current folder leaves the search path as well
}

}  // namespace qvp::platform::bare

namespace qvp::platform::win32 {

bool LongPathForm(const wchar_t* path, std::size_t length, wchar_t* out, std::size_t capacity) {
  if (length >= 4 && path[0] == L'\\' && path[1] == L'\\' && path[2] == L'?' && path[3] == L'\\')
    return false;
  // The \\?\ form skips the normalising the plain form gets, so it is done here first.
  constexpr std::size_t kPrefix = 8;  // room for \\?\UNC\ in front
  if (capacity <= kPrefix) return false;
  wchar_t* const full = out + kPrefix;
  const DWORD n = ::GetFullPathNameW(path, static_cast<DWORD>(capacity - kPrefix), full, nullptr);
  if (n == 0 || n >= capacity - kPrefix) return false;
  const wchar_t* prefix = nullptr;
  const wchar_t* rest = full;
  if (n >= 3 && full[1] == L':' && full[2] == L'\\') {
    prefix = L"\\\\?\\";
  } else if (n >= 3 && full[0] == L'\\' && full[1] == L'\\' && full[2] != L'.' && full[2] != L'?') {
    prefix = L"\\\\?\\UNC\\";
    rest = full + 2;
  } else {
    return false;  // a device path stays as it is
  }
  std::size_t at = 0;
  while (prefix[at]) {
    out[at] = prefix[at];
    ++at;
  }
  // The prefix is never longer than the room left for it, so the copy runs forwards safely.
  for (const wchar_t* c = rest;; ++c) {
    out[at++] = *c;
    if (!*c) break;
  }
  return true;
}

}  // namespace qvp::platform::win32
