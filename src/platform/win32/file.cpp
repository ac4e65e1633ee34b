#include "platform/file.h"

#include <windows.h>

#include <climits>

#include "platform/win32/owners.h"
#include "platform/win32/wide.h"

namespace qvp::platform {
namespace {

const std::intptr_t kClosed = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);

HANDLE H(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

std::optional<File> File::Open(const AnsiString& path, FileAccess access, FileShare share,
                               FileCreation creation) {
  const DWORD desired = access == FileAccess::Read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  const DWORD shareMode = share == FileShare::Shared ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0;
  DWORD disposition = OPEN_EXISTING;
  if (creation == FileCreation::CreateAlways) disposition = CREATE_ALWAYS;
  if (creation == FileCreation::CreateNew) disposition = CREATE_NEW;
  HANDLE h = ::CreateFileW(win32::ToWidePath(path).c_str(), desired, shareMode, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  return File(reinterpret_cast<std::intptr_t>(h));
}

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

void File::Close() {
  win32::KernelHandle closing(H(handle_));  // closed on the way out
  handle_ = kClosed;
}

std::int64_t File::Length() const {
  LARGE_INTEGER size;
  if (handle_ == kClosed || !::GetFileSizeEx(H(handle_), &size)) return -1;
  return size.QuadPart;
}

std::int64_t File::Position() const {
  LARGE_INTEGER zero{}, pos;
  if (handle_ == kClosed || !::SetFilePointerEx(H(handle_), zero, &pos, FILE_CURRENT)) return -1;
  return pos.QuadPart;
}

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

std::size_t File::Read(void* data, std::size_t size) {
  if (handle_ == kClosed) return 0;
  auto* p = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < size) {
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

bool File::Truncate() { return handle_ != kClosed && ::SetEndOfFile(H(handle_)) != 0; }

bool FileExists(const AnsiString& path) {
  const DWORD attributes = ::GetFileAttributesW(win32::ToWidePath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsReadOnlyFile(const AnsiString& path) {
  const DWORD attributes = ::GetFileAttributesW(win32::ToWidePath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

bool ClearFileAttributes(const AnsiString& path) {
  return ::SetFileAttributesW(win32::ToWidePath(path).c_str(), FILE_ATTRIBUTE_NORMAL) != 0;
}

bool RemoveFile(const AnsiString& path) { return ::DeleteFileW(win32::ToWidePath(path).c_str()) != 0; }

bool FolderExists(const AnsiString& path) {
  const DWORD attributes = ::GetFileAttributesW(win32::ToWidePath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool CreateFolder(const AnsiString& path) {
  return ::CreateDirectoryW(win32::ToWidePath(path).c_str(), nullptr) != 0;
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

bool MoveFileTo(const AnsiString& source, const AnsiString& target) {
  return ::MoveFileW(win32::ToWidePath(source).c_str(), win32::ToWidePath(target).c_str()) != 0;
}

std::vector<FolderEntry> ListFolder(const AnsiString& folder) {
  std::vector<FolderEntry> entries;
  AnsiString pattern = folder;
  if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/') pattern += '\\';
  WIN32_FIND_DATAW data;
  const win32::FindHandle find(::FindFirstFileW(win32::ToWidePath(pattern + "*.*").c_str(), &data));
  if (!find) return entries;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    entries.push_back({win32::FromWide(name), (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                       (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0});
  } while (::FindNextFileW(find.Get(), &data));
  return entries;
}

std::optional<std::uint64_t> FreeDiskSpace(const AnsiString& path) {
  ULARGE_INTEGER available;
  if (!::GetDiskFreeSpaceExW(win32::ToWidePath(path).c_str(), &available, nullptr, nullptr))
    return std::nullopt;
  return available.QuadPart;
}

}  // namespace qvp::platform
