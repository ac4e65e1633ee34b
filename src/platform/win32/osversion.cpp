#include "platform/osversion.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace qvp::platform {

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
  // GetVersionEx answers what the manifest lets it (6.2 for a program that
  // declares no newer system); ntdll's own query tells the truth. It is not
  // there on the Windows 95 family, where the answer above stands.
  using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOEXW*);
  if (const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll")) {
    const auto query = reinterpret_cast<RtlGetVersionFunction>(
        reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")));
    OSVERSIONINFOEXW real{};
    real.dwOSVersionInfoSize = sizeof real;
    if (query && query(&real) == 0) {
      info = real;
      facts.HasExtendedInfo = true;
    }
  }
  facts.PlatformId = info.dwPlatformId;
  facts.Major = info.dwMajorVersion;
  facts.Minor = info.dwMinorVersion;
  facts.Build =
      info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS ? info.dwBuildNumber & 0xFFFF : info.dwBuildNumber;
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
