#include "engine/cd_drive.h"

#include "base/errors.h"
#include "platform/drives.h"
#include "platform/system.h"

namespace qvp::engine {

// Room for 32 roots of the form X:\ and the final terminator.
constexpr std::size_t kDriveListChars = 129;
constexpr std::uint32_t kErrorNotEnoughStorage = 14;

AnsiString FindCDDrive() {
  const std::vector<AnsiString> roots = platform::LogicalDriveRoots();
  std::size_t needed = 1;
  for (const AnsiString& root : roots) needed += root.size() + 1;
  if (needed > kDriveListChars) throw Error(platform::SystemErrorMessage(kErrorNotEnoughStorage));
  for (const AnsiString& root : roots)
    if (platform::DriveTypeOf(root) == platform::DriveType::CDRom) return root;
  return {};
}

}  // namespace qvp::engine
