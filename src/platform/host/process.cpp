// Process-level services of the host backend. The host stands for an English
// (United States) Windows 7 SP1 workstation unless the environment says more.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/drives.h"
#include "platform/host/host_paths.h"
#include "platform/osversion.h"
#include "platform/shell.h"
#include "platform/system.h"

namespace qvp::platform {

std::uint16_t SystemDefaultLangID() {
  // QVP_HOST_LANGID (hexadecimal) lets tests play other systems.
  if (const char* env = std::getenv("QVP_HOST_LANGID"); env && *env)
    return static_cast<std::uint16_t>(std::strtoul(env, nullptr, 16));
  return 0x0409;
}

std::uint64_t TotalPhysicalMemory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGE_SIZE);
  return pages > 0 && size > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size) : 0;
}

AnsiString SystemErrorMessage(std::uint32_t code) {
  if (code == 14) return "Not enough storage is available to complete this operation.";
  return "System error " + std::to_string(code);
}

// Raising priorities needs privileges the host processes do not have.
PriorityBoost::PriorityBoost() = default;
PriorityBoost::~PriorityBoost() = default;

void HardenDllSearch() {}

AnsiString RawCommandLine(const std::vector<AnsiString>& argv) {
  AnsiString line;
  for (const AnsiString& arg : argv) line += (line.empty() ? "" : " ") + arg;
  return line;
}

void TerminateProcessNow(int exitCode) {
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(exitCode);
}

// Every one-letter folder under the host root is a drive; the letters in
// QVP_HOST_CDROM are CD-ROM drives, the rest fixed disks.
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

bool ShellOpenMaximised(const AnsiString& path) {
  std::fprintf(stderr, "[open] %s\n", path.c_str());
  return true;
}

OSVersionFacts QueryOSVersion() {
  OSVersionFacts facts;
  facts.PlatformId = 2;
  facts.Major = 6;
  facts.Minor = 1;
  facts.Build = 7601;
  facts.ServicePack = "Service Pack 1";
  facts.HasExtendedInfo = true;
  facts.ServicePackMajor = 1;
  facts.ProductType = 1;
  facts.SuiteMask = 0x100;
  return facts;
}

int SystemMetric(int) { return 0; }

}  // namespace qvp::platform
