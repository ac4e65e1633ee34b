#include "platform/file.h"

#include <windows.h>

#include <sddl.h>

#include <climits>

#include "platform/win32/owners.h"
#include "platform/win32/wide.h"

namespace qvp::platform {
namespace {

// The closed marker is the value CreateFileW returns on failure, not zero, and KernelHandle also
// treats it as empty.
const std::intptr_t kClosed = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);

HANDLE H(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// The path as the system resolved it, in the plain form: \\?\C:\x is C:\x,
// \\?\UNC\server\share is \\server\share.
std::optional<AnsiString> FinalPathOfHandle(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD n = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return std::nullopt;
    if (n < path.size()) {
      path.resize(n);
      if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        path = L"\\\\" + path.substr(8);
      } else if (path.rfind(L"\\\\?\\", 0) == 0) {
        path = path.substr(4);
      }
      return win32::FromWide(path);
    }
    path.assign(n + 1, L'\0');
  }
  return std::nullopt;
}

// An access list written in the system's descriptor language, for what is
// created only administrators (and the system) may change.
class AccessList {
 public:
  explicit AccessList(const wchar_t* text) {
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(text, SDDL_REVISION_1, &descriptor_, nullptr))
      descriptor_ = nullptr;
  }
  ~AccessList() {
    if (descriptor_) ::LocalFree(descriptor_);
  }
  AccessList(const AccessList&) = delete;
  AccessList& operator=(const AccessList&) = delete;
  bool Valid() const { return descriptor_ != nullptr; }
  SECURITY_ATTRIBUTES Attributes() const { return {sizeof(SECURITY_ATTRIBUTES), descriptor_, FALSE}; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

// The token carries the Administrators group enabled (elevated, or no UAC).
bool RunsAsAdministrator() {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  if (!::AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                  0, &administrators))
    return false;
  BOOL member = FALSE;
  const bool known = ::CheckTokenMembership(nullptr, administrators, &member) != 0;
  ::FreeSid(administrators);
  return known && member;
}

}  // namespace

std::optional<File> File::Open(const AnsiString& path, FileAccess access, FileShare share,
                               FileCreation creation, FileLinks links) {
  const DWORD desired = access == FileAccess::Read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  DWORD shareMode = 0;
  if (share == FileShare::Shared) shareMode = FILE_SHARE_READ | FILE_SHARE_WRITE;
  if (share == FileShare::ReadOnly) shareMode = FILE_SHARE_READ;
  DWORD disposition = OPEN_EXISTING;
  if (creation == FileCreation::CreateAlways) disposition = CREATE_ALWAYS;
  if (creation == FileCreation::CreateNew) disposition = CREATE_NEW;
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | (links == FileLinks::Refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  HANDLE h = ::CreateFileW(win32::ToWidePath(path).c_str(), desired, shareMode, nullptr, disposition, flags,
                           nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  if (links == FileLinks::Refuse) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) ||
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      ::CloseHandle(h);
      ::SetLastError(ERROR_CANT_ACCESS_FILE);
      return std::nullopt;
    }
  }
  return File(reinterpret_cast<std::intptr_t>(h));
}

// The source is marked closed so that only one File ever closes the handle.
File::File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = kClosed; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    other.handle_ = kClosed;
  }
  return *this;
}

File::~File() { Close(); }

// The local owner takes the handle and closes it at the end of the scope, after the member is
// already marked closed. A second call finds the marker, which the owner does not release, so
// closing twice does nothing.
void File::Close() {
  win32::KernelHandle closing(H(handle_));  // closed on the way out
  handle_ = kClosed;
}

std::int64_t File::Length() const {
  LARGE_INTEGER size;
  if (handle_ == kClosed || !::GetFileSizeEx(H(handle_), &size)) return -1;
  return size.QuadPart;
}

std::optional<FileIdentity> File::Identity() const {
  BY_HANDLE_FILE_INFORMATION info{};
  if (handle_ == kClosed || !::GetFileInformationByHandle(H(handle_), &info)) return std::nullopt;
  FileIdentity identity;
  identity.Volume = info.dwVolumeSerialNumber;
  identity.Index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  identity.Links = info.nNumberOfLinks;
  return identity;
}

std::optional<AnsiString> File::FinalPath() const {
  if (handle_ == kClosed) return std::nullopt;
  return FinalPathOfHandle(H(handle_));
}

// Moving by zero from the current position changes nothing and reports where it is.
std::int64_t File::Position() const {
  LARGE_INTEGER zero{}, pos;
  if (handle_ == kClosed || !::SetFilePointerEx(H(handle_), zero, &pos, FILE_CURRENT)) return -1;
  return pos.QuadPart;
}

// A position beyond the end is accepted; the file grows only when something is written there or
// Truncate is called.
bool File::Seek(std::int64_t position) {
  if (handle_ == kClosed || position < 0) return false;
  LARGE_INTEGER to;
  to.QuadPart = position;
  return ::SetFilePointerEx(H(handle_), to, nullptr, FILE_BEGIN) != 0;
}

std::int64_t File::SeekEnd() {
  LARGE_INTEGER zero{}, pos;
  if (handle_ == kClosed || !::SetFilePointerEx(H(handle_), zero, &pos, FILE_END)) return -1;
  return pos.QuadPart;
}

// Returns the bytes read, fewer than asked at the end of the file or on an error; the count alone
// does not tell which.
std::size_t File::Read(void* data, std::size_t size) {
  if (handle_ == kClosed) return 0;
  auto* p = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < size) {
    // ReadFile counts in a DWORD, so a large request goes in steps of at most 1 GiB: 2.5 GiB is
    // read as 1, 1 and 0.5.
    const DWORD chunk = static_cast<DWORD>(size - done > 0x40000000 ? 0x40000000 : size - done);
    DWORD got = 0;
    if (!::ReadFile(H(handle_), p + done, chunk, &got, nullptr) || got == 0) break;
    done += got;
  }
  return done;
}

// The position goes with each read: the handle's own is not shared between reads.
std::size_t File::ReadAt(std::int64_t position, void* data, std::size_t size) {
  if (handle_ == kClosed || position < 0) return 0;
  auto* p = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const DWORD chunk = static_cast<DWORD>(size - done > 0x40000000 ? 0x40000000 : size - done);
    const std::uint64_t at = static_cast<std::uint64_t>(position) + done;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD got = 0;
    if (!::ReadFile(H(handle_), p + done, chunk, &got, &where) || got == 0) break;
    done += got;
  }
  return done;
}

// Works in the same steps as Read; a result below size means the write failed partway, with the
// first bytes already written.
std::size_t File::Write(const void* data, std::size_t size) {
  if (handle_ == kClosed) return 0;
  const auto* p = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const DWORD chunk = static_cast<DWORD>(size - done > 0x40000000 ? 0x40000000 : size - done);
    DWORD put = 0;
    if (!::WriteFile(H(handle_), p + done, chunk, &put, nullptr) || put == 0) break;
    done += put;
  }
  return done;
}

// Sets the end of the file at the current position, so Seek there first. It cuts a longer file and
// extends a shorter one.
bool File::Truncate() { return handle_ != kClosed && ::SetEndOfFile(H(handle_)) != 0; }

// Also false when the attributes cannot be read, for instance for lack of access.
bool FileExists(const AnsiString& path) {
  const DWORD attributes = ::GetFileAttributesW(win32::ToWidePath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsReadOnlyFile(const AnsiString& path) {
  const DWORD attributes = ::GetFileAttributesW(win32::ToWidePath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

// Replaces the whole attribute set, so hidden and system go along with read-only. DeleteFileW
// refuses a read-only file until this is done.
bool ClearFileAttributes(const AnsiString& path) {
  return ::SetFileAttributesW(win32::ToWidePath(path).c_str(), FILE_ATTRIBUTE_NORMAL) != 0;
}

bool RemoveFile(const AnsiString& path) { return ::DeleteFileW(win32::ToWidePath(path).c_str()) != 0; }

bool FolderExists(const AnsiString& path) {
  const DWORD attributes = ::GetFileAttributesW(win32::ToWidePath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Makes the last folder of the path only; its parent must exist, and a folder already there gives
// false.
bool CreateFolder(const AnsiString& path) {
  return ::CreateDirectoryW(win32::ToWidePath(path).c_str(), nullptr) != 0;
}

// A drive made with subst (or DefineDosDevice) stands for a folder of
// another drive: the path on that drive.
AnsiString WithoutSubstitutedDrive(AnsiString path) {
  for (int depth = 0; depth < 8 && path.size() >= 2 && path[1] == ':'; ++depth) {
    wchar_t target[MAX_PATH + 8] = {};
    const wchar_t device[] = {static_cast<wchar_t>(path[0]), L':', 0};
    if (!::QueryDosDeviceW(device, target, MAX_PATH + 8)) break;
    const std::wstring mapped = target;
    if (mapped.rfind(L"\\??\\", 0) != 0 || mapped.size() < 6 || mapped[5] != L':') break;
    const AnsiString folder = win32::FromWide(mapped.substr(4));
    const AnsiString rest = path.substr(2);
    path = (folder.size() > 3 && folder.back() == '\\' ? folder.substr(0, folder.size() - 1) : folder) +
           (rest.empty() || rest[0] == '\\' ? rest : "\\" + rest);
  }
  return path;
}

std::optional<AnsiString> FinalPathOf(const AnsiString& path) {
  // Through the drive's folder: not every system opens a substituted drive's root.
  const AnsiString real = WithoutSubstitutedDrive(path);
  HANDLE h = ::CreateFileW(win32::ToWidePath(real).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<AnsiString> final = FinalPathOfHandle(h);
  ::CloseHandle(h);
  if (final) return WithoutSubstitutedDrive(*final);
  // Some systems (Wine) resolve no handle opened by a short name: the long names then.
  const std::wstring wide = win32::ToWidePath(real);
  std::wstring longForm(wide.size() + MAX_PATH, L'\0');
  const DWORD n = ::GetLongPathNameW(wide.c_str(), longForm.data(), static_cast<DWORD>(longForm.size()));
  if (n == 0 || n >= longForm.size()) return std::nullopt;
  longForm.resize(n);
  if (longForm.rfind(L"\\\\?\\", 0) == 0 && longForm.rfind(L"\\\\?\\UNC\\", 0) != 0)
    longForm = longForm.substr(4);
  return win32::FromWide(longForm);
}

std::optional<File> File::CreatePrivate(const AnsiString& path) {
  if (!RunsAsAdministrator())
    return Open(path, FileAccess::ReadWrite, FileShare::Exclusive, FileCreation::CreateNew,
                FileLinks::Refuse);
  // Not inherited from its folder, which an ordinary user may be able to change.
  const AccessList access(L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FRFX;;;BU)");
  if (!access.Valid()) return std::nullopt;
  SECURITY_ATTRIBUTES attributes = access.Attributes();
  HANDLE h = ::CreateFileW(win32::ToWidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, &attributes,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  return File(reinterpret_cast<std::intptr_t>(h));
}

bool CreatePrivateFolder(const AnsiString& path) {
  if (!RunsAsAdministrator()) return CreateFolder(path);
  // Protected from inheriting: the temporary folder's owner may be the
  // same person unelevated, who must not change what an administrator runs.
  const AccessList access(L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)");
  if (!access.Valid()) return false;
  SECURITY_ATTRIBUTES attributes = access.Attributes();
  return ::CreateDirectoryW(win32::ToWidePath(path).c_str(), &attributes) != 0;
}

bool RemoveFolder(const AnsiString& path) { return ::RemoveDirectoryW(win32::ToWidePath(path).c_str()) != 0; }

bool IsLink(const AnsiString& path) {
  const DWORD attributes = ::GetFileAttributesW(win32::ToWidePath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool RemoveLink(const AnsiString& path) {
  const std::wstring wide = win32::ToWidePath(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  // A folder link goes with RemoveDirectory, which removes the link and leaves its target alone.
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? ::RemoveDirectoryW(wide.c_str()) != 0
                                                 : ::DeleteFileW(wide.c_str()) != 0;
}

// Success means only that the removal is registered for the next restart. Registering it needs
// administrator rights.
bool RemoveAtRestart(const AnsiString& path) {
  return ::MoveFileExW(win32::ToWidePath(path).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
}

bool ReplaceAtRestart(const AnsiString& source, const AnsiString& target) {
  return ::MoveFileExW(win32::ToWidePath(source).c_str(), win32::ToWidePath(target).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
}

bool CopyFileOver(const AnsiString& source, const AnsiString& target) {
  return ::CopyFileW(win32::ToWidePath(source).c_str(), win32::ToWidePath(target).c_str(), FALSE) != 0;
}

// Unlike CopyFileOver, this fails when the target already exists.
bool MoveFileTo(const AnsiString& source, const AnsiString& target) {
  return ::MoveFileW(win32::ToWidePath(source).c_str(), win32::ToWidePath(target).c_str()) != 0;
}

// An empty list can mean an empty folder or one that could not be searched.
std::vector<FolderEntry> ListFolder(const AnsiString& folder) {
  std::vector<FolderEntry> entries;
  AnsiString pattern = folder;
  if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/') pattern += '\\';
  WIN32_FIND_DATAW data;
  const win32::FindHandle find(::FindFirstFileW(win32::ToWidePath(pattern + "*.*").c_str(), &data));
  if (!find) return entries;
  do {
    const std::wstring name = data.cFileName;
    // In a do-while loop, continue still runs the condition, so the search moves on to the next
    // entry.
    if (name == L"." || name == L"..") continue;
    entries.push_back({win32::FromWide(name), (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                       (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0});
  } while (::FindNextFileW(find.Get(), &data));
  return entries;
}

// Gives the bytes available to the calling user, which a disk quota can make smaller than the free
// space of the volume.
std::optional<std::uint64_t> FreeDiskSpace(const AnsiString& path) {
  ULARGE_INTEGER available;
  if (!::GetDiskFreeSpaceExW(win32::ToWidePath(path).c_str(), &available, nullptr, nullptr))
    return std::nullopt;
  return available.QuadPart;
}

}  // namespace qvp::platform
