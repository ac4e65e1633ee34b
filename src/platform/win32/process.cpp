// The running process: its system's language and memory, error texts,
// priorities, DLL search, command line and termination.
#include <windows.h>

#include <cstdio>

#include "platform/bare.h"
#include "platform/system.h"
#include "platform/win32/owners.h"
#include "platform/win32/wide.h"

namespace qvp::platform {

std::uint16_t SystemDefaultLangID() { return ::GetSystemDefaultLangID(); }

std::uint64_t TotalPhysicalMemory() {
  MEMORYSTATUS status{};
  status.dwLength = sizeof status;
  ::GlobalMemoryStatus(&status);
  return status.dwTotalPhys;
}

// Codes the system has no text for become "System error" and the number, so the result still names
// the error.
AnsiString SystemErrorMessage(std::uint32_t code) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the call expects the address of the pointer, hence the cast.
  // IGNORE_INSERTS leaves placeholders such as %1 alone, as no arguments are passed for them.
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  const win32::LocalMemory<wchar_t> text(buffer);
  std::wstring message =
      n && text ? std::wstring(text.Get(), n) : win32::ToWide("System error " + std::to_string(code));
  // System messages end in a line break, which would spoil text they are placed in.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
    message.pop_back();
  return win32::FromWide(message);
}

AnsiString LastSystemErrorMessage() { return SystemErrorMessage(::GetLastError()); }

// Ask directly after the failed call, before another API call replaces the error code.
bool LastErrorIsFileInUse() {
  const DWORD error = ::GetLastError();
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

PriorityBoost::PriorityBoost()
    : processClass_(::GetPriorityClass(::GetCurrentProcess())),
      threadPriority_(::GetThreadPriority(::GetCurrentThread())) {
  ::SetPriorityClass(::GetCurrentProcess(), REALTIME_PRIORITY_CLASS);
  ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
}

// Must run on the thread that created the object, because the saved priority is set on whichever
// thread is current.
PriorityBoost::~PriorityBoost() {
  ::SetThreadPriority(::GetCurrentThread(), threadPriority_);
  ::SetPriorityClass(::GetCurrentProcess(), processClass_);
}

void HardenDllSearch() { bare::HardenDllSearch(); }

AnsiString RawCommandLine(const std::vector<AnsiString>&) { return win32::FromWide(::GetCommandLineW()); }

// TerminateProcess skips the C runtime's cleanup, so buffered output would be lost without the
// flushes. ExitProcess is reached only if termination fails.
void TerminateProcessNow(int exitCode) {
  std::fflush(stdout);
  std::fflush(stderr);
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(exitCode));
  ::ExitProcess(static_cast<UINT>(exitCode));
}

}  // namespace qvp::platform
