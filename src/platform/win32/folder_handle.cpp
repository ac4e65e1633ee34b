#include "platform/folder_handle.h"

// clang-format off
#include <windows.h>
#include <winternl.h>
// clang-format on

#include "platform/win32/wide.h"

namespace qvp::platform {
namespace {

constexpr std::intptr_t kClosed = 0;
constexpr ACCESS_MASK kFolderAccess =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE Handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// The handle's attributes: a folder, and a reparse point (a link or junction) or not.
bool Attributes(HANDLE handle, DWORD& attributes) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) return false;
  attributes = tag.FileAttributes;
  return true;
}

// Opens name relative to the folder, never following a reparse point: the
// link itself is what is opened.
HANDLE OpenRelative(HANDLE folder, const AnsiString& name, ACCESS_MASK access, ULONG options) {
  std::wstring wide = win32::ToWide(name);
  // One name in this folder, nothing that could lead out of it.
  if (wide.empty() || wide == L"." || wide == L".." || wide.find_first_of(L"\\/:") != std::wstring::npos) {
    ::SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  UNICODE_STRING text;
  text.Buffer = wide.data();
  text.Length = static_cast<USHORT>(wide.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES object;
  InitializeObjectAttributes(&object, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK status{};
  HANDLE handle = nullptr;
  const NTSTATUS result = ::NtOpenFile(&handle, access | SYNCHRONIZE, &object, &status, kShareAll,
                                       options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT);
  if (result >= 0) return handle;
  // The caller can tell a file in use from the rest, as after any failed call.
  ::SetLastError(::RtlNtStatusToDosError(result));
  return nullptr;
}

struct Owned {
  HANDLE handle;
  ~Owned() {
    if (handle) ::CloseHandle(handle);
  }
};

bool MarkDeleted(HANDLE handle) {
  // The name goes at once where the system can (as DeleteFile does there), not when the last handle closes.
  // Windows 10's class and flags, named here for a build that targets Windows 7 as well.
  constexpr auto kDispositionEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
  constexpr DWORD kDeleteNow = 0x1 | 0x2;  // delete, with POSIX semantics
  DWORD flags = kDeleteNow;
  if (::SetFileInformationByHandle(handle, kDispositionEx, &flags, sizeof flags)) return true;
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  return ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

}  // namespace

std::optional<OpenFolder> OpenFolder::Open(const AnsiString& path, bool pinned) {
  HANDLE handle = ::CreateFileW(
      win32::ToWidePath(path).c_str(), kFolderAccess, pinned ? FILE_SHARE_READ | FILE_SHARE_WRITE : kShareAll,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  DWORD attributes = 0;
  if (!Attributes(handle, attributes) || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    ::CloseHandle(handle);
    return std::nullopt;
  }
  return OpenFolder(reinterpret_cast<std::intptr_t>(handle));
}

OpenFolder::OpenFolder(OpenFolder&& other) noexcept : handle_(other.handle_) { other.handle_ = kClosed; }

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
  if (this != &other) {
    if (handle_ != kClosed) ::CloseHandle(Handle(handle_));
    handle_ = other.handle_;
    other.handle_ = kClosed;
  }
  return *this;
}

OpenFolder::~OpenFolder() {
  if (handle_ != kClosed) ::CloseHandle(Handle(handle_));
}

OpenFolder::Kind OpenFolder::KindOf(const AnsiString& name) const {
  const Owned child{OpenRelative(Handle(handle_), name, FILE_READ_ATTRIBUTES, 0)};
  DWORD attributes = 0;
  if (!child.handle || !Attributes(child.handle, attributes)) return Kind::Missing;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return Kind::Link;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? Kind::Folder : Kind::File;
}

std::optional<OpenFolder> OpenFolder::Child(const AnsiString& name) const {
  HANDLE child = OpenRelative(Handle(handle_), name, kFolderAccess, FILE_DIRECTORY_FILE);
  DWORD attributes = 0;
  // Opened without following: a link in the folder's place shows as a reparse point and is refused.
  if (!child) return std::nullopt;
  if (!Attributes(child, attributes) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    ::CloseHandle(child);
    return std::nullopt;
  }
  return OpenFolder(reinterpret_cast<std::intptr_t>(child));
}

bool OpenFolder::RemoveFile(const AnsiString& name) const {
  const Owned child{OpenRelative(Handle(handle_), name, DELETE | FILE_READ_ATTRIBUTES, 0)};
  DWORD attributes = 0;
  if (!child.handle || !Attributes(child.handle, attributes)) return false;
  // A folder is not a file; a link to one is, and goes itself. (Refused as DeleteFile refuses it.)
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return MarkDeleted(child.handle);
}

bool OpenFolder::RemoveFolder(const AnsiString& name) const {
  const Owned child{OpenRelative(Handle(handle_), name, DELETE | FILE_READ_ATTRIBUTES, 0)};
  DWORD attributes = 0;
  if (!child.handle || !Attributes(child.handle, attributes)) return false;
  if (!(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) return false;
  // The system refuses to delete a folder that is not empty.
  return MarkDeleted(child.handle);
}

std::vector<FolderEntry> OpenFolder::List() const {
  std::vector<FolderEntry> entries;
  alignas(8) unsigned char buffer[64 * 1024];
  FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
  while (::GetFileInformationByHandleEx(Handle(handle_), kind, buffer, sizeof buffer)) {
    kind = FileIdBothDirectoryInfo;
    for (std::size_t offset = 0;;) {
      const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + offset);
      const std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..")
        entries.push_back({win32::FromWide(name), (info->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                           (info->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0});
      if (info->NextEntryOffset == 0) break;
      offset += info->NextEntryOffset;
    }
  }
  return entries;
}

}  // namespace qvp::platform
