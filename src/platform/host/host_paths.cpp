/*
 * Translates between Windows paths and places below a root folder on the host. MapPath chooses a
 * base from the path's start, then adds one component at a time, looking each up in its parent so
 * that existing spellings win; WindowsPathFor goes the opposite way for drive folders. HostNameIn
 * does the same lookup for one name in an already open folder, through the shared MatchIn.
 * HeldOpen uses a trial lock to tell whether a file is in use. No state is kept between calls: the
 * root is read from the environment each time.
 */
#include "platform/host/host_paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <dirent.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

#include "base/codepage.h"

namespace qvp::platform::host {
namespace {

// Uses lstat, so a link whose target is gone still counts as present.
bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::string ToHostName(const AnsiString& component) { return Utf16ToUtf8(DecodeCp1252(component)); }

// The entry of an open folder whose name equals component apart from letter case.
std::string MatchIn(DIR* dir, const AnsiString& component) {
  const AnsiString wanted = LowerCaseCp1252(component);
  const auto ascii = [](std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  };
  const bool wantedAscii = ascii(wanted);
  while (const dirent* e = ::readdir(dir)) {
    // Most names are plain ASCII, compared in place: a folder of thousands
    // would otherwise convert every name for every file created in it.
    const std::string_view name(e->d_name);
    if (ascii(name)) {
      if (wantedAscii && name.size() == wanted.size() &&
          std::equal(name.begin(), name.end(), wanted.begin(),
                     [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a + 32 : a) == b; }))
        return e->d_name;
      continue;
    }
    // A name that does not fit the code page yields no value and matches nothing.
    auto asAnsi = EncodeCp1252(Utf8ToUtf16(e->d_name));
    if (asAnsi && LowerCaseCp1252(*asAnsi) == wanted) return e->d_name;
  }
  return {};
}

// The existing entry of folder whose name equals component apart from letter case.
std::string FindCaseInsensitive(const std::string& folder, const AnsiString& component) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return {};
  return MatchIn(dir.get(), component);
}

}  // namespace

std::string HostNameIn(int folderFd, const AnsiString& component) {
  const std::string name = ToHostName(component);
  struct stat st;
  // An exact spelling wins, which also settles the case where names such as a.txt and A.TXT both
  // exist.
  if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return name;
  const int copy = ::dup(folderFd);
  if (copy < 0) return name;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(copy), ::closedir);
  if (!dir) {
    ::close(copy);
    return name;
  }
  ::rewinddir(dir.get());
  const std::string found = MatchIn(dir.get(), component);
  return found.empty() ? name : found;
}

std::string HostRoot() {
  std::string root;
  if (const char* env = std::getenv("QVP_HOST_ROOT"); env && *env) {
    root = env;
  } else {
    const char* tmp = std::getenv("TMPDIR");
    root = std::string(tmp && *tmp ? tmp : "/tmp") + "/qvp-host-root";
  }
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  std::error_code ec;
  std::filesystem::create_directories(root, ec);
  return root;
}

AnsiString WindowsPathFor(const std::string& hostPath) {
  const std::string root = HostRoot() + "/";
  // With the root at /h, /h/C/x has the prefix /h/ of 3 characters, C at index 3 and a slash at 4;
  // the rest, /x, gives C:\x. A bare /h/C comes back unchanged.
  if (hostPath.compare(0, root.size(), root) != 0 || hostPath.size() < root.size() + 2 ||
      hostPath[root.size() + 1] != '/')
    return hostPath;
  const char drive = hostPath[root.size()];
  if (!((drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z'))) return hostPath;
  const auto rest = EncodeCp1252(Utf8ToUtf16(hostPath.substr(root.size() + 1)));
  if (!rest) return hostPath;
  AnsiString path = AnsiString(1, drive) + ":" + *rest;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

std::string MapPath(const AnsiString& windowsPath) {
  // A host path (from the Linux command line or /proc) is used as it is.
  if (!windowsPath.empty() && windowsPath[0] == '/') return windowsPath;
  AnsiString rest = windowsPath;
  for (char& c : rest)
    if (c == '\\') c = '/';

  std::string result;
  const bool hasDrive = rest.size() >= 2 && rest[1] == ':' &&
                        ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'));
  if (hasDrive) {
    // Clearing bit 0x20 makes the letter upper case, so c: and C: share one folder: 0x63 becomes
    // 0x43.
    const char drive = static_cast<char>(rest[0] & ~0x20);
    result = HostRoot() + "/" + drive;
    std::error_code ec;
    std::filesystem::create_directories(result, ec);
    rest.erase(0, 2);
  } else if (rest.rfind("//", 0) == 0) {
    // A network path has no place on the host; keep it inside the root.
    result = HostRoot() + "/UNC";
    rest.erase(0, 1);
  } else if (!rest.empty() && rest[0] == '/') {
    result = HostRoot() + "/C";  // the root of the current drive
  } else {
    result = ".";
  }

  bool resolving = true;  // stop matching once a component does not exist
  std::size_t pos = 0;
  // For c:\Games\new\a.txt with only GAMES present, the result grows from root/C to root/C/GAMES,
  // then takes new and a.txt as written, since nothing can exist below a missing folder.
  while (pos <= rest.size()) {
    std::size_t end = rest.find('/', pos);
    if (end == AnsiString::npos) end = rest.size();
    const AnsiString component = rest.substr(pos, end - pos);
    pos = end + 1;
    // Doubled, leading and trailing slashes give empty components, which add nothing.
    if (component.empty()) continue;
    std::string name = ToHostName(component);
    if (resolving && component != "." && component != "..") {
      if (!Exists(result + "/" + name)) {
        std::string found = FindCaseInsensitive(result, component);
        if (found.empty())
          resolving = false;
        else
          name = found;
      }
    }
    result += "/" + name;
  }
  return result;
}

bool HeldOpen(int folderFd, const std::string& hostName) {
  // O_NONBLOCK keeps the open of a named pipe from waiting for a writer.
  const int fd = ::openat(folderFd, hostName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // The trial lock fails when another open of the file holds one. If it succeeds, the close below
  // gives it up at once; errno is kept across that close for the caller.
  const bool held = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  const int error = errno;
  ::close(fd);
  errno = error;
  return held;
}

}  // namespace qvp::platform::host
