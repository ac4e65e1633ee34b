// Process-level services of the Win32 backend: language, memory, priorities,
// error texts, DLL search, command line, termination, drives, shell, versions.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>

#include "platform/drives.h"
#include "platform/osversion.h"
#include "platform/shell.h"
#include "platform/system.h"
#include "platform/win32/wide.h"

namespace qvp::platform {

std::uint16_t SystemDefaultLangID() { return ::GetSystemDefaultLangID(); }

std::uint64_t TotalPhysicalMemory() {
  MEMORYSTATUS status{};
  status.dwLength = sizeof status;
  ::GlobalMemoryStatus(&status);
  return status.dwTotalPhys;
}

AnsiString SystemErrorMessage(std::uint32_t code) {
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = n && text ? std::wstring(text, n) : L"System error " + std::to_wstring(code);
  if (text) ::LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
    message.pop_back();
  return win32::FromWide(message);
}

PriorityBoost::PriorityBoost()
    : processClass_(::GetPriorityClass(::GetCurrentProcess())), threadPriority_(::GetThreadPriority(::GetCurrentThread())) {
  ::SetPriorityClass(::GetCurrentProcess(), REALTIME_PRIORITY_CLASS);
  ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
}

PriorityBoost::~PriorityBoost() {
  ::SetThreadPriority(::GetCurrentThread(), threadPriority_);
  ::SetPriorityClass(::GetCurrentProcess(), processClass_);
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

AnsiString RawCommandLine(const std::vector<AnsiString>&) { return win32::FromWide(::GetCommandLineW()); }

void TerminateProcessNow(int exitCode) {
  std::fflush(stdout);
  std::fflush(stderr);
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(exitCode));
  ::ExitProcess(static_cast<UINT>(exitCode));
}

std::vector<AnsiString> LogicalDriveRoots() {
  std::vector<wchar_t> buffer(::GetLogicalDriveStringsW(0, nullptr) + 1, L'\0');
  const DWORD n = ::GetLogicalDriveStringsW(static_cast<DWORD>(buffer.size()), buffer.data());
  std::vector<AnsiString> roots;
  for (const wchar_t* p = buffer.data(); p < buffer.data() + n && *p; p += wcslen(p) + 1)
    roots.push_back(win32::FromWide(p));
  return roots;
}

DriveType DriveTypeOf(const AnsiString& root) {
  switch (::GetDriveTypeW(win32::ToWide(root).c_str())) {
    case DRIVE_NO_ROOT_DIR:
      return DriveType::NoRootDir;
    case DRIVE_REMOVABLE:
      return DriveType::Removable;
    case DRIVE_FIXED:
      return DriveType::Fixed;
    case DRIVE_REMOTE:
      return DriveType::Remote;
    case DRIVE_CDROM:
      return DriveType::CDRom;
    case DRIVE_RAMDISK:
      return DriveType::RamDisk;
    default:
      return DriveType::Unknown;
  }
}

bool ShellOpenMaximised(const AnsiString& path) {
  const auto result = reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(nullptr, L"open", win32::ToWide(path).c_str(), nullptr, nullptr, SW_SHOWMAXIMIZED));
  return result > 32;
}

OSVersionFacts QueryOSVersion() {
  OSVersionFacts facts;
  OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info))) {
    facts.HasExtendedInfo = true;
  } else {
    info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
    ::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info));
  }
#pragma GCC diagnostic pop
  facts.PlatformId = info.dwPlatformId;
  facts.Major = info.dwMajorVersion;
  facts.Minor = info.dwMinorVersion;
  facts.Build = info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS ? info.dwBuildNumber & 0xFFFF : info.dwBuildNumber;
  facts.ServicePack = win32::FromWide(info.szCSDVersion);
  if (facts.HasExtendedInfo) {
    facts.ServicePackMajor = info.wServicePackMajor;
    facts.ServicePackMinor = info.wServicePackMinor;
    facts.SuiteMask = info.wSuiteMask;
    facts.ProductType = info.wProductType;
  }
  return facts;
}

int SystemMetric(int index) { return ::GetSystemMetrics(index); }

}  // namespace qvp::platform
