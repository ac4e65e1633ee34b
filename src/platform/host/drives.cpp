// Every one-letter folder under the host root is a drive; the letters in
// QVP_HOST_CDROM are CD-ROM drives, the rest fixed disks.
#include "platform/drives.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "platform/host/host_paths.h"

namespace qvp::platform {

std::vector<AnsiString> LogicalDriveRoots() {
  std::vector<AnsiString> roots;
  const std::string root = host::HostRoot();
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    struct stat st;
    if (::stat((root + "/" + letter).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      roots.push_back(AnsiString(1, letter) + ":\\");
  }
  return roots;
}

DriveType DriveTypeOf(const AnsiString& root) {
  if (root.size() < 2 || root[1] != ':') return DriveType::NoRootDir;
  const char letter = static_cast<char>(root[0] & ~0x20);
  struct stat st;
  if (::stat((host::HostRoot() + "/" + letter).c_str(), &st) != 0) return DriveType::NoRootDir;
  const char* cdroms = std::getenv("QVP_HOST_CDROM");
  if (cdroms && std::string(cdroms).find(letter) != std::string::npos) return DriveType::CDRom;
  return DriveType::Fixed;
}

}  // namespace qvp::platform
