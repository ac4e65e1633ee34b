#include "platform/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/codepage.h"
#include "platform/host/change_faults.h"
#include "platform/host/host_paths.h"
#include "platform/host/restart_operations.h"
#include "platform/registry.h"

namespace qvp::platform {
namespace {

// Marks a File that is closed or moved from; open never returns a negative descriptor on success.
constexpr std::intptr_t kClosed = -1;

int Fd(std::intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

std::optional<File> File::Open(const AnsiString& path, FileAccess access, FileShare share,
                               FileCreation creation, FileLinks links) {
  int flags = (access == FileAccess::Read ? O_RDONLY : O_RDWR) | O_CLOEXEC;
  if (links == FileLinks::Refuse) flags |= O_NOFOLLOW;
  // Truncated only once the lock is ours: a file someone else holds keeps its content.
  if (creation == FileCreation::CreateAlways) flags |= O_CREAT;
  if (creation == FileCreation::CreateNew) flags |= O_CREAT | O_EXCL;
  // Windows cannot create a file with read-only access and no write; neither do we.
  if (access == FileAccess::Read && creation != FileCreation::OpenExisting) return std::nullopt;

  const std::string hostPath = host::MapPath(path);
  struct stat st;
  if (::stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = EISDIR;  // the reason callers report
    return std::nullopt;
  }
  // Programs written on the host (a setup copied, an uninstaller) must be runnable there.
  const bool program = hostPath.size() > 4 && LowerCaseCp1252(hostPath.substr(hostPath.size() - 4)) == ".exe";
  if (creation != FileCreation::OpenExisting && !host::AllowChange(true)) return std::nullopt;
  const int fd = ::open(hostPath.c_str(), flags, program ? 0755 : 0644);
  if (fd < 0) return std::nullopt;
  // Share modes become advisory locks: an exclusive open fails while any other
  // open of ours holds the file, as a Windows open without sharing does.
  // A hold that lets others read cannot be told apart from their opens here, so it excludes them all.
  const int lock = share == FileShare::Shared ? LOCK_SH : LOCK_EX;
  if (::flock(fd, lock | LOCK_NB) != 0 ||
      (creation == FileCreation::CreateAlways && ::ftruncate(fd, 0) != 0)) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return std::nullopt;
  }
  return File(fd);
}

File::File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = kClosed; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // The file held so far is closed before its handle is replaced; otherwise its descriptor and
    // lock would stay behind.
    Close();
    handle_ = other.handle_;
    other.handle_ = kClosed;
  }
  return *this;
}

File::~File() { Close(); }

void File::Close() {
  if (handle_ != kClosed) ::close(Fd(handle_));
  // Lets Close run twice, as it does when the destructor follows it. The system may have given the
  // old number to another file by then.
  handle_ = kClosed;
}

std::optional<FileIdentity> File::Identity() const {
  struct stat st;
  if (handle_ == kClosed || ::fstat(Fd(handle_), &st) != 0) return std::nullopt;
  FileIdentity identity;
  identity.Volume = static_cast<std::uint64_t>(st.st_dev);
  identity.Index = static_cast<std::uint64_t>(st.st_ino);
  identity.Links = static_cast<std::uint32_t>(st.st_nlink);
  return identity;
}

namespace {
std::optional<AnsiString> WindowsPathOfReal(const std::string& hostPath) {
  char* real = ::realpath(hostPath.c_str(), nullptr);
  if (!real) return std::nullopt;
  const std::string resolved = real;
  std::free(real);
  return host::WindowsPathFor(resolved);
}
}  // namespace

std::optional<AnsiString> File::FinalPath() const {
  if (handle_ == kClosed) return std::nullopt;
  return WindowsPathOfReal("/proc/self/fd/" + std::to_string(Fd(handle_)));
}

std::optional<AnsiString> FinalPathOf(const AnsiString& path) {
  return WindowsPathOfReal(host::MapPath(path));
}

std::int64_t File::Length() const {
  struct stat st;
  if (handle_ == kClosed || ::fstat(Fd(handle_), &st) != 0) return -1;
  return st.st_size;
}

std::int64_t File::Position() const {
  if (handle_ == kClosed) return -1;
  return ::lseek(Fd(handle_), 0, SEEK_CUR);
}

bool File::Seek(std::int64_t position) {
  if (handle_ == kClosed || position < 0) return false;
  return ::lseek(Fd(handle_), position, SEEK_SET) == position;
}

std::int64_t File::SeekEnd() {
  if (handle_ == kClosed) return -1;
  return ::lseek(Fd(handle_), 0, SEEK_END);
}

std::size_t File::Read(void* data, std::size_t size) {
  if (handle_ == kClosed) return 0;
  auto* p = static_cast<char*>(data);
  std::size_t done = 0;
  // A single read may return less than asked, so the loop goes on until size is reached, the file
  // ends or an error comes. An interrupted call is repeated.
  while (done < size) {
    const ssize_t n = ::read(Fd(handle_), p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::size_t File::ReadAt(std::int64_t position, void* data, std::size_t size) {
  if (handle_ == kClosed || position < 0) return 0;
  auto* p = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(Fd(handle_), p + done, size - done, static_cast<off_t>(position + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::size_t File::Write(const void* data, std::size_t size) {
  if (handle_ == kClosed) return 0;
  const std::int64_t position = Position(), length = Length();
  // At position 70 of a 100-byte file room is 30, so a full disk cuts a 50-byte write to 30. At or
  // past the end, or when either value is -1, room is 0.
  const std::uint64_t room =
      position >= 0 && length > position ? static_cast<std::uint64_t>(length - position) : 0;
  // Asked once per call, so a write counts as one change however many system writes the loop
  // needs.
  size = static_cast<std::size_t>(host::AllowWrite(size, room));
  const auto* p = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(Fd(handle_), p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

bool File::Truncate() {
  const std::int64_t pos = Position();
  if (!host::AllowChange(false)) return false;
  return pos >= 0 && ::ftruncate(Fd(handle_), pos) == 0;
}

bool FileExists(const AnsiString& path) {
  struct stat st;
  return ::stat(host::MapPath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The read-only attribute is a file without its owner's write permission.
bool IsReadOnlyFile(const AnsiString& path) {
  struct stat st;
  // The owner's bit alone decides here, unlike IsReadOnly: mode 0464 is read-only for this call
  // but not for that one.
  return ::stat(host::MapPath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR);
}

bool ClearFileAttributes(const AnsiString& path) {
  const std::string hostPath = host::MapPath(path);
  struct stat st;
  // The checks run left to right, so a missing file uses up no change number.
  return ::stat(hostPath.c_str(), &st) == 0 && host::AllowChange(false) &&
         ::chmod(hostPath.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

bool RemoveFile(const AnsiString& path) {
  const std::string hostPath = host::MapPath(path);
  struct stat st;
  // lstat looks at the name itself, so a link is removed and its target stays.
  if (::lstat(hostPath.c_str(), &st) != 0) return false;
  // Every failure leaves its own reason: a caller asks whether the file was in use.
  errno = EISDIR;
  if (S_ISDIR(st.st_mode)) return false;
  if (host::HeldOpen(AT_FDCWD, hostPath)) return false;  // in use, as Windows keeps it
  // Stands as the reason when AllowChange refuses, since that sets no errno; a failing unlink puts
  // its own in place.
  errno = EIO;
  return host::AllowChange(false) && ::unlink(hostPath.c_str()) == 0;
}

bool FolderExists(const AnsiString& path) {
  struct stat st;
  return ::stat(host::MapPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateFolder(const AnsiString& path) {
  // mkdir fails when the name is taken, which CreateUniqueFolder relies on to avoid an existing
  // folder.
  return host::AllowChange(true) && ::mkdir(host::MapPath(path).c_str(), 0755) == 0;
}

std::optional<File> File::CreatePrivate(const AnsiString& path) {
  return Open(path, FileAccess::ReadWrite, FileShare::Exclusive, FileCreation::CreateNew, FileLinks::Refuse);
}

// The host has no administrators: its folders are the test root's.
bool CreatePrivateFolder(const AnsiString& path) { return CreateFolder(path); }

bool RemoveFolder(const AnsiString& path) {
  return host::AllowChange(false) && ::rmdir(host::MapPath(path).c_str()) == 0;
}

bool IsLink(const AnsiString& path) {
  struct stat st;
  return ::lstat(host::MapPath(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool RemoveLink(const AnsiString& path) {
  // The link test keeps ordinary files from being unlinked here; unlink also removes a link to a
  // folder, which rmdir would refuse.
  return IsLink(path) && host::AllowChange(false) && ::unlink(host::MapPath(path).c_str()) == 0;
}

namespace {

// The host never restarts; what a restart would do is kept where Windows
// keeps it, as pairs of names ("source|target|", an empty target deletes),
// so that a run's requests can be looked at.
bool AddRestartOperation(const AnsiString& source, const AnsiString& target) {
  if (source.find('|') != AnsiString::npos || target.find('|') != AnsiString::npos) return false;
  std::optional<RegistryKey> key =
      RegistryKey::Open(RegRoot::LocalMachine, host::kRestartOperationsKey, KeyAccess::Create);
  if (!key) return false;
  const AnsiString pending = key->ValueExists(host::kRestartOperationsValue)
                                 ? key->ReadString(host::kRestartOperationsValue)
                                 : AnsiString();
  return key->WriteString(host::kRestartOperationsValue, pending + source + "|" + target + "|");
}

}  // namespace

bool RemoveAtRestart(const AnsiString& path) { return FileExists(path) && AddRestartOperation(path, {}); }

bool ReplaceAtRestart(const AnsiString& source, const AnsiString& target) {
  return FileExists(source) && AddRestartOperation(source, target);
}

bool CopyFileOver(const AnsiString& source, const AnsiString& target) {
  std::error_code ec;
  const std::string to = host::MapPath(target);
  if (!host::AllowChange(true)) return false;
  return std::filesystem::copy_file(host::MapPath(source), to,
                                    std::filesystem::copy_options::overwrite_existing, ec) &&
         !ec;
}

bool MoveFileTo(const AnsiString& source, const AnsiString& target) {
  const std::string from = host::MapPath(source), to = host::MapPath(target);
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) return false;  // as on Windows: never over an existing file
  if (host::HeldOpen(AT_FDCWD, from))
    return false;  // in use: Windows moves no file held without delete sharing
  return host::AllowChange(false) && ::rename(from.c_str(), to.c_str()) == 0;
}

std::vector<FolderEntry> ListFolder(const AnsiString& folder) {
  std::vector<FolderEntry> entries;
  std::error_code ec;
  // An error ends the walk without throwing, and the entries gathered so far are returned; a
  // folder that cannot be opened gives an empty list.
  for (std::filesystem::directory_iterator it(host::MapPath(folder), ec), end; !ec && it != end;
       it.increment(ec)) {
    auto name = EncodeCp1252(Utf8ToUtf16(it->path().filename().string()));
    std::error_code typeError;
    // is_directory follows links and is_symlink does not, so a link to a folder has both flags
    // set; a walk that deletes must test IsLink first. Names without a form in code page 1252 are
    // left out.
    if (name) entries.push_back({*name, it->is_directory(typeError), it->is_symlink(typeError)});
  }
  return entries;
}

std::optional<std::uint64_t> FreeDiskSpace(const AnsiString& path) {
  std::error_code ec;
  const auto space = std::filesystem::space(host::MapPath(path), ec);
  if (ec) return std::nullopt;
  // available leaves out blocks reserved for privileged users, which free would include.
  return space.available;
}

}  // namespace qvp::platform
