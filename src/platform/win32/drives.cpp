/*
 * Lists the machine's drive roots and classifies a root by its drive type.
 */
#include "platform/drives.h"

#include <windows.h>

#include <cwchar>

#include "platform/win32/wide.h"

namespace qvp::platform {

std::vector<AnsiString> LogicalDriveRoots() {
  // The first call only asks for the size needed; the extra element keeps the buffer from being
  // empty if that call returns 0.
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

}  // namespace qvp::platform
