#include "platform/bare.h"

#include <windows.h>

#include "platform/win32/bare_win32.h"

namespace qvp::platform::bare {
namespace {

// One path at a time: the programs that use this layer have one thread.
wchar_t converted[kMaxText];
wchar_t longForm[kMaxText];

// The path as the W functions take it, or nullptr when it cannot be converted.
const wchar_t* Wide(const char* path) {
  const int n = ::MultiByteToWideChar(CP_ACP, 0, path, -1, converted, static_cast<int>(kMaxText));
  if (n <= 0) return nullptr;
  const std::size_t length = static_cast<std::size_t>(n) - 1;
  if (length < win32::kShortEnough) return converted;
  return win32::LongPathForm(converted, length, longForm, kMaxText) ? longForm : converted;
}

DWORD Attributes(const char* path) {
  const wchar_t* wide = Wide(path);
  return wide ? ::GetFileAttributesW(wide) : INVALID_FILE_ATTRIBUTES;
}

}  // namespace

bool FileExists(const char* path) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool RemoveFile(const char* path) {
  const wchar_t* wide = Wide(path);
  return wide && ::DeleteFileW(wide) != 0;
}

bool RemoveFolder(const char* path) {
  const wchar_t* wide = Wide(path);
  return wide && ::RemoveDirectoryW(wide) != 0;
}

bool IsLink(const char* path) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool RemoveAtRestart(const char* path) {
  const wchar_t* wide = Wide(path);
  return wide && ::MoveFileExW(wide, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
}

std::uint32_t TickCount() { return ::GetTickCount(); }

void SleepMs(std::uint32_t ms) { ::Sleep(ms); }

bool ExecutablePath(char* out, std::size_t capacity) {
  const DWORD n = ::GetModuleFileNameW(nullptr, converted, static_cast<DWORD>(kMaxText));
  if (n == 0 || n >= kMaxText) return false;
  return ::WideCharToMultiByte(CP_ACP, 0, converted, -1, out, static_cast<int>(capacity), nullptr, nullptr) >
         0;
}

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

char* CommandLine() {
  static char line[kMaxText];
  const char* own = ::GetCommandLineA();
  std::size_t i = 0;
  for (; own[i] && i + 1 < kMaxText; ++i) line[i] = own[i];
  line[i] = '\0';
  return line;
}

void EndProcess(int code) { ::ExitProcess(static_cast<UINT>(code)); }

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
