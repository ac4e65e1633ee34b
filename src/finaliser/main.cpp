// finalise.exe: started by an uninstaller when it ends, with the
// uninstaller's path and the folders the installation created above the
// installation folder. It waits until the uninstaller has exited (its file
// can be deleted then), deletes it, removes the installation folder and then
// those folders when nothing else is left in them, and finally its own
// folder. This is what lets an uninstall leave nothing behind.
#include <vector>

#include "base/text.h"
#include "base/types.h"
#include "platform/file.h"
#include "platform/system.h"

namespace {

constexpr std::uint32_t kGiveUpAfterMs = 120000;

qvp::AnsiString Unquoted(qvp::AnsiString text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  return text;
}

qvp::AnsiString FolderOf(const qvp::AnsiString& path) {
  const auto slash = path.find_last_of("\\/");
  return slash == qvp::AnsiString::npos ? qvp::AnsiString() : path.substr(0, slash);
}

bool Holds(const qvp::AnsiString& outer, const qvp::AnsiString& inner) {
  const qvp::AnsiString prefix = qvp::AsciiLowerCase(outer) + "\\";
  return !outer.empty() && qvp::AsciiLowerCase(inner).compare(0, prefix.size(), prefix) == 0;
}

// Only an empty folder goes, and a link is never treated as one of ours.
void RemoveEmptyFolder(const qvp::AnsiString& folder) {
  if (!folder.empty() && !qvp::platform::IsLink(folder)) qvp::platform::RemoveFolder(folder);
}

// A running program cannot delete itself on Windows: then the system removes
// it, and its folder after it, when it next starts.
void RemoveOwnFolder() {
  const qvp::AnsiString self = qvp::platform::ExecutablePath();
  const qvp::AnsiString folder = FolderOf(self);
  if (qvp::platform::RemoveFile(self) && qvp::platform::RemoveFolder(folder)) return;
  if (qvp::platform::FileExists(self)) qvp::platform::RemoveAtRestart(self);
  if (!qvp::platform::RemoveFolder(folder)) qvp::platform::RemoveAtRestart(folder);
}

}  // namespace

int main(int argc, char** argv) {
  qvp::platform::HardenDllSearch();
  if (argc < 2) return 2;
  const qvp::AnsiString path = Unquoted(argv[1]);
  // Only ever a program: the finaliser removes an uninstaller, nothing else.
  if (path.size() < 5 || qvp::AsciiLowerCase(path.substr(path.size() - 4)) != ".exe") return 2;

  const std::uint32_t start = qvp::platform::TickCount();
  while (qvp::platform::FileExists(path) && !qvp::platform::RemoveFile(path)) {
    if (qvp::platform::TickCount() - start > kGiveUpAfterMs) return 1;
    qvp::platform::SleepMs(100);  // the uninstaller is still running
  }
  const qvp::AnsiString installFolder = FolderOf(path);
  RemoveEmptyFolder(installFolder);
  // Folders above it, inner first; only those that hold the installation folder.
  for (int i = 2; i < argc; ++i) {
    const qvp::AnsiString parent = qvp::ExcludeTrailingSlash(Unquoted(argv[i]));
    if (Holds(parent, installFolder)) RemoveEmptyFolder(parent);
  }
  RemoveOwnFolder();
  return 0;
}
