/*
 * Finds CD-ROM drives by filtering the system's drive roots by type; both the first-drive lookup
 * and the "$CDDRIVE" search build on that one list.
 */
#include "engine/cd_drive.h"

#include "base/errors.h"
#include "base/text.h"
#include "platform/drives.h"
#include "platform/file.h"
#include "platform/system.h"

namespace qvp::engine {

// Room for 32 roots of the form X:\ and the final terminator.
constexpr std::size_t kDriveListChars = 129;
constexpr std::uint32_t kErrorNotEnoughStorage = 14;

std::vector<AnsiString> CDRomRoots() {
  const std::vector<AnsiString> roots = platform::LogicalDriveRoots();
  // Sized as a terminated list: "D:\" counts 4, plus 1 at the end, so 32 roots make exactly 129
  // and still pass.
  std::size_t needed = 1;
  for (const AnsiString& root : roots) needed += root.size() + 1;
  if (needed > kDriveListChars) throw Error(platform::SystemErrorMessage(kErrorNotEnoughStorage));
  std::vector<AnsiString> cdroms;
  for (const AnsiString& root : roots)
    if (platform::DriveTypeOf(root) == platform::DriveType::CDRom) cdroms.push_back(root);
  return cdroms;
}

AnsiString FindCDDrive() {
  const std::vector<AnsiString> cdroms = CDRomRoots();
  return cdroms.empty() ? AnsiString() : cdroms.front();
}

AnsiString ScanCDDrives(const AnsiString& path) {
  // Checked first, so a path without the variable never meets the drive list's error.
  if (AsciiUpperCase(path).find("$CDDRIVE") == AnsiString::npos) return path;
  for (const AnsiString& root : CDRomRoots()) {
    const AnsiString candidate = ReplaceAll(path, "$CDDRIVE", root);
    if (platform::FileExists(candidate)) return candidate;
  }
  return path;
}

}  // namespace qvp::engine
