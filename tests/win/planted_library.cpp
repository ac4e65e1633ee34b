// A library an attacker leaves in a folder the setup runs from. Loaded, it
// leaves a file named after itself beside it; the test looks for those files.
#include <windows.h>

#include <string>

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t path[MAX_PATH + 1] = {};
  const DWORD n = ::GetModuleFileNameW(self, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH - 8) return TRUE;
  const std::wstring marker = std::wstring(path, n) + L".loaded";
  const HANDLE file = ::CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
  return TRUE;
}

// What a program importing the profile library asks of it, so that it starts.
extern "C" __declspec(dllexport) BOOL WINAPI GetProfilesDirectoryW(LPWSTR, LPDWORD) { return FALSE; }
