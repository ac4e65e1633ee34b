// finalise.exe: started by an uninstaller when it ends, with the
// uninstaller's path. It waits until that program has exited (its file can be
// deleted then), deletes it, and removes the installation folder when nothing
// else is left in it. This is what lets an uninstall leave nothing behind.
#include <vector>

#include "base/text.h"
#include "base/types.h"
#include "platform/file.h"
#include "platform/system.h"

namespace {

constexpr std::uint32_t kGiveUpAfterMs = 120000;

}  // namespace

int main(int argc, char** argv) {
  qvp::platform::HardenDllSearch();
  if (argc < 2) return 2;
  qvp::AnsiString path = argv[1];
  if (path.size() >= 2 && path.front() == '"' && path.back() == '"') path = path.substr(1, path.size() - 2);
  // Only ever a program: the finaliser removes an uninstaller, nothing else.
  if (path.size() < 5 || qvp::AsciiLowerCase(path.substr(path.size() - 4)) != ".exe") return 2;

  const std::uint32_t start = qvp::platform::TickCount();
  while (qvp::platform::FileExists(path) && !qvp::platform::RemoveFile(path)) {
    if (qvp::platform::TickCount() - start > kGiveUpAfterMs) return 1;
    qvp::platform::SleepMs(100);  // the uninstaller is still running
  }
  const auto slash = path.find_last_of("\\/");
  if (slash != qvp::AnsiString::npos && slash > 0) qvp::platform::RemoveFolder(path.substr(0, slash));
  return 0;
}
