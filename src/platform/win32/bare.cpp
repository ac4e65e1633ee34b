#include "platform/bare.h"

#include <windows.h>

#include "platform/win32/bare_win32.h"

namespace qvp::platform::bare {
namespace {

// One path at a time: the programs that use these calls have one thread.
// Such a program runs no start-up code either, so nothing in this file may
// need a constructor run before its entry (plain zeroed buffers only).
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
  BOOL replaced = FALSE;  // a character the code page lacks would name another file
  return ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, converted, -1, out, static_cast<int>(capacity),
                               nullptr, &replaced) > 0 &&
         !replaced;
}

void LeaveCurrentFolder() {
  const UINT n = ::GetSystemDirectoryW(converted, static_cast<UINT>(kMaxText));
  if (n > 0 && n < kMaxText) ::SetCurrentDirectoryW(converted);
}

char* CommandLine() {
  static char line[kMaxText];
  const char* own = ::GetCommandLineA();
  for (std::size_t i = 0; i < kMaxText; ++i)
    if (!(line[i] = own[i])) return line;
  return nullptr;  // cut short, its last argument would name another folder
}

void EndProcess(int code) { ::ExitProcess(static_cast<UINT>(code)); }

}  // namespace qvp::platform::bare
