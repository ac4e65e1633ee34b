/*
 * Tests and changes a file's read-only attribute by path.
 */
#include "platform/attributes.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace qvp::platform {
namespace {

bool Change(const AnsiString& path, DWORD set, DWORD clear) {
  const std::wstring wide = win32::ToWidePath(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  // The call replaces the whole attribute set, so the bits read above are merged in to keep the
  // others.
  return ::SetFileAttributesW(wide.c_str(), (attributes | set) & ~clear) != 0;
}

}  // namespace

bool IsReadOnly(const AnsiString& path) {
  const DWORD attributes = ::GetFileAttributesW(win32::ToWidePath(path).c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing file would count
  // as read-only.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool ClearReadOnly(const AnsiString& path) { return Change(path, 0, FILE_ATTRIBUTE_READONLY); }

bool SetReadOnly(const AnsiString& path) { return Change(path, FILE_ATTRIBUTE_READONLY, 0); }

}  // namespace qvp::platform
