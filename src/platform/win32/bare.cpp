#include "platform/bare.h"

// clang-format off
#include <windows.h>
#include <winternl.h>
// clang-format on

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

bool RemoveFileIn(const char* folder, const char* name) {
  const wchar_t* wideFolder = Wide(folder);
  if (!wideFolder) return false;
  const HANDLE open =
      ::CreateFileW(wideFolder, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (open == INVALID_HANDLE_VALUE) return false;
  bool removed = false;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  const int n = ::MultiByteToWideChar(CP_ACP, 0, name, -1, converted, static_cast<int>(kMaxText));
  // One name in the folder, nothing that could lead out of it.
  bool plain =
      n > 1 && !(n == 2 && converted[0] == L'.') && !(n == 3 && converted[0] == L'.' && converted[1] == L'.');
  for (int i = 0; plain && i < n - 1; ++i)
    if (converted[i] == L'\\' || converted[i] == L'/' || converted[i] == L':') plain = false;
  if (plain && ::GetFileInformationByHandleEx(open, FileAttributeTagInfo, &tag, sizeof tag) &&
      (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
      !(tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    UNICODE_STRING text;
    text.Buffer = converted;
    text.Length = static_cast<USHORT>((n - 1) * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES object;
    InitializeObjectAttributes(&object, &text, OBJ_CASE_INSENSITIVE, open, nullptr);
    IO_STATUS_BLOCK status{};
    HANDLE file = nullptr;
    if (::NtOpenFile(&file, DELETE | SYNCHRONIZE, &object, &status,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT) >= 0) {
      FILE_DISPOSITION_INFO disposition{};
      disposition.DeleteFile = TRUE;
      removed =
          ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
      ::CloseHandle(file);
    }
  }
  ::CloseHandle(open);
  return removed;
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
