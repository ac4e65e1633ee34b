#include "platform/folder_handle.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "base/codepage.h"
#include "platform/host/change_faults.h"
#include "platform/host/host_paths.h"

namespace qvp::platform {
namespace {

constexpr std::intptr_t kClosed = -1;
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

int Fd(std::intptr_t handle) { return static_cast<int>(handle); }

// One name in the folder, nothing that could lead out of it.
bool Plain(const AnsiString& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/:") == AnsiString::npos;
}

}  // namespace

std::optional<OpenFolder> OpenFolder::Open(const AnsiString& path, bool /*pinned*/) {
  const int fd = ::open(host::MapPath(path).c_str(), kFolderFlags);
  if (fd < 0) return std::nullopt;
  return OpenFolder(fd);
}

// Without clearing the source, both destructors would close the same number, the second perhaps
// hitting an unrelated file opened since.
OpenFolder::OpenFolder(OpenFolder&& other) noexcept : handle_(other.handle_) { other.handle_ = kClosed; }

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
  if (this != &other) {
    if (handle_ != kClosed) ::close(Fd(handle_));
    handle_ = other.handle_;
    other.handle_ = kClosed;
  }
  return *this;
}

OpenFolder::~OpenFolder() {
  if (handle_ != kClosed) ::close(Fd(handle_));
}

OpenFolder::Kind OpenFolder::KindOf(const AnsiString& name) const {
  if (!Plain(name)) return Kind::Missing;
  struct stat st;
  // The entry itself is examined, not a link's target; otherwise the Link test below could never
  // succeed.
  if (::fstatat(Fd(handle_), host::HostNameIn(Fd(handle_), name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return Kind::Missing;
  if (S_ISLNK(st.st_mode)) return Kind::Link;
  return S_ISDIR(st.st_mode) ? Kind::Folder : Kind::File;
}

std::optional<OpenFolder> OpenFolder::Child(const AnsiString& name) const {
  if (!Plain(name)) return std::nullopt;
  // O_NOFOLLOW: a link in the folder's place is refused here, whenever it was put there.
  const int fd = ::openat(Fd(handle_), host::HostNameIn(Fd(handle_), name).c_str(), kFolderFlags);
  if (fd < 0) return std::nullopt;
  return OpenFolder(fd);
}

bool OpenFolder::RemoveFile(const AnsiString& name) const {
  // Every failure leaves its own reason: a caller asks whether the file was in use.
  errno = EINVAL;
  if (!Plain(name)) return false;
  const std::string hostName = host::HostNameIn(Fd(handle_), name);
  struct stat st;
  if (::fstatat(Fd(handle_), hostName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  errno = EISDIR;
  if (S_ISDIR(st.st_mode)) return false;
  // HeldOpen leaves the lock's errno, which LastErrorIsFileInUse reads, so nothing may run between
  // here and the return.
  if (host::HeldOpen(Fd(handle_), hostName)) return false;  // in use, as Windows keeps it
  // Replaces what the checks above left in errno; a failing unlinkat then puts its own reason
  // there.
  errno = EIO;
  return host::AllowChange(false) && ::unlinkat(Fd(handle_), hostName.c_str(), 0) == 0;
}

bool OpenFolder::RemoveFolder(const AnsiString& name) const {
  if (!Plain(name)) return false;
  const std::string hostName = host::HostNameIn(Fd(handle_), name);
  struct stat st;
  if (::fstatat(Fd(handle_), hostName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!host::AllowChange(false)) return false;
  // A link is removed as the file it is; a folder only when empty.
  return ::unlinkat(Fd(handle_), hostName.c_str(), S_ISLNK(st.st_mode) ? 0 : AT_REMOVEDIR) == 0;
}

std::vector<FolderEntry> OpenFolder::List() const {
  std::vector<FolderEntry> entries;
  // closedir closes the descriptor it was given, so the stream gets a copy and handle_ stays open.
  // The copy shares its read position with handle_, hence the rewind: a second List would
  // otherwise start at the end.
  const int copy = ::dup(Fd(handle_));
  if (copy < 0) return entries;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(copy), ::closedir);
  if (!dir) {
    ::close(copy);
    return entries;
  }
  ::rewinddir(dir.get());
  while (const dirent* e = ::readdir(dir.get())) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    // An entry that vanished since readdir is skipped, as is a name that code page 1252 cannot
    // express.
    if (::fstatat(Fd(handle_), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (auto ansi = EncodeCp1252(Utf8ToUtf16(name)))
      entries.push_back({*ansi, S_ISDIR(st.st_mode), S_ISLNK(st.st_mode)});
  }
  return entries;
}

}  // namespace qvp::platform
