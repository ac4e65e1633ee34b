#include "platform/system.h"

#include <windows.h>

#include <ntsecapi.h>

#include <utility>

#include "platform/win32/wide.h"

namespace qvp::platform {

AnsiString ExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A truncated path fills the whole buffer, so n equal to the size means another try with twice
    // the room: 260, then 520.
    if (n < path.size()) {
      path.resize(n);
      return win32::FromWide(path);
    }
    path.resize(path.size() * 2);
  }
}

AnsiString FullPathName(const AnsiString& path) {
  const std::wstring wide = win32::ToWide(path);
  const DWORD n = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  // The first call counts the terminator, this one does not: for a 10-character path n is 11 and
  // written 10. A result of n or more means the path has outgrown the buffer in between.
  const DWORD written = ::GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  if (written == 0 || written >= n) return path;
  full.resize(written);
  // Short (8.3) names of existing parts spelled out, so that one file has one spelling.
  const DWORD longSize = ::GetLongPathNameW(full.c_str(), nullptr, 0);
  // The size is 0 for a path that does not exist; the full form is then returned as it is.
  if (longSize > 0) {
    std::wstring longForm(longSize, L'\0');
    const DWORD got = ::GetLongPathNameW(full.c_str(), longForm.data(), longSize);
    if (got > 0 && got < longSize) {
      longForm.resize(got);
      return win32::FromWide(longForm);
    }
  }
  return win32::FromWide(full);
}

AnsiString TempFolder() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, buffer);
  if (n == 0 || n > MAX_PATH) return "C:\\";
  return win32::FromWide(std::wstring(buffer, n));
}

std::uint32_t TickCount() { return ::GetTickCount(); }

std::uint32_t RandomNumber() {
  ULONG number = 0;
  // Falls back on the clock, which still differs from run to run.
  if (!::RtlGenRandom(&number, sizeof number)) number = ::GetTickCount() ^ ::GetCurrentProcessId();
  return number;
}

WideString AnsiToWide(const AnsiString& text) {
  const std::wstring w = win32::ToWide(text);
  return WideString(w.begin(), w.end());
}

AnsiString WideToAnsi(const WideString& text) {
  return win32::FromWide(std::wstring(text.begin(), text.end()));
}

AnsiString AnsiLowerCase(const AnsiString& text) {
  AnsiString out = text;
  if (!out.empty()) ::CharLowerBuffA(out.data(), static_cast<DWORD>(out.size()));
  return out;
}

std::uint32_t SystemColour(std::uint32_t index) {
  // GetSysColor answers 0 for an unknown index, and so do we.
  return index <= 0xFF ? static_cast<std::uint32_t>(::GetSysColor(static_cast<int>(index))) & 0xFFFFFFu : 0;
}

std::optional<RunningLock> RunningLock::Take(const AnsiString& name, bool machineWide) {
  const std::wstring full = (machineWide ? L"Global\\" : L"Local\\") + win32::ToWide(name);
  HANDLE mutex = ::CreateMutexW(nullptr, FALSE, full.c_str());
  // Refused access is someone else's object of that name: taken all the same.
  if (!mutex) return std::nullopt;
  const bool existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
  // Held by the program that started this one (a setup running its
  // product's uninstaller and waiting for it): that program's run, not a second.
  const std::wstring mark = win32::ToWide(name);
  const bool startedByHolder = ::GetEnvironmentVariableW(mark.c_str(), nullptr, 0) != 0;
  if (existed && !startedByHolder) {
    ::CloseHandle(mutex);
    return std::nullopt;
  }
  ::SetEnvironmentVariableW(mark.c_str(), L"1");  // handed to the programs this one starts
  return RunningLock(reinterpret_cast<std::intptr_t>(mutex));
}

RunningLock::RunningLock(RunningLock&& other) noexcept : handle_(std::exchange(other.handle_, 0)) {}

RunningLock::~RunningLock() {
  if (handle_) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

}  // namespace qvp::platform
