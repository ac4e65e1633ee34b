#include "platform/bare.h"

#include <cstring>

#include "platform/file.h"
#include "platform/folder_handle.h"
#include "platform/system.h"

// The host build carries its runtime anyway: the calls go to the full layer.
namespace qvp::platform::bare {

bool FileExists(const char* path) { return platform::FileExists(path); }
bool RemoveFile(const char* path) { return platform::RemoveFile(path); }
bool RemoveFolder(const char* path) { return platform::RemoveFolder(path); }
bool RemoveFileIn(const char* folder, const char* name) {
  const std::optional<platform::OpenFolder> open = platform::OpenFolder::Open(folder);
  return open && open->RemoveFile(name);
}
bool IsLink(const char* path) { return platform::IsLink(path); }
bool RemoveAtRestart(const char* path) { return platform::RemoveAtRestart(path); }
std::uint32_t TickCount() { return platform::TickCount(); }
void SleepMs(std::uint32_t ms) { platform::SleepMs(ms); }
void HardenDllSearch() { platform::HardenDllSearch(); }
void LeaveCurrentFolder() {}  // a folder in use can be removed here

bool ExecutablePath(char* out, std::size_t capacity) {
  const AnsiString path = platform::ExecutablePath();
  if (path.size() >= capacity) return false;
  std::memcpy(out, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace qvp::platform::bare
