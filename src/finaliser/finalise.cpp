// finalise.exe: started by an uninstaller when it ends, with the
// uninstaller's path and the folders the installation created above the
// installation folder. It waits until the uninstaller has exited (its file
// can be deleted then), deletes it, removes the installation folder and then
// those folders when nothing else is left in them, and finally its own
// folder. This is what lets an uninstall leave nothing behind.
#include "finaliser/finalise.h"

#include <cstddef>
#include <cstdint>

#include "platform/bare.h"

namespace qvp::finaliser {
namespace {

namespace bare = platform::bare;

constexpr std::uint32_t kGiveUpAfterMs = 120000;

std::size_t Length(const char* text) {
  std::size_t n = 0;
  while (text[n]) ++n;
  return n;
}

// to has room for from: both are kMaxText long, and from is shorter.
void CopyText(char* to, const char* from) {
  while ((*to++ = *from++)) {
  }
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Surrounding quotes that reached the argument go, in place.
char* Unquoted(char* text) {
  const std::size_t n = Length(text);
  if (n >= 2 && text[0] == '"' && text[n - 1] == '"') {
    text[n - 1] = '\0';
    return text + 1;
  }
  return text;
}

void ExcludeTrailingSlash(char* path) {
  std::size_t n = Length(path);
  while (n > 0 && (path[n - 1] == '\\' || path[n - 1] == '/')) path[--n] = '\0';
}

// Cuts the path to its folder, in place; an empty text when it names none.
void CutToFolder(char* path) {
  std::size_t slash = 0;
  bool found = false;
  for (std::size_t i = 0; path[i]; ++i)
    if (path[i] == '\\' || path[i] == '/') {
      slash = i;
      found = true;
    }
  path[found ? slash : 0] = '\0';
}

constexpr int kFolderTries = 20;

bool EndsWithExe(const char* path) {
  const std::size_t n = Length(path);
  if (n < 5) return false;
  const char* tail = path + n - 4;
  return tail[0] == '.' && Lower(tail[1]) == 'e' && Lower(tail[2]) == 'x' && Lower(tail[3]) == 'e';
}

// Whether inner lies inside outer (compared without regard to ASCII case).
bool Holds(const char* outer, const char* inner) {
  const std::size_t n = Length(outer);
  if (n == 0) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (Lower(outer[i]) != Lower(inner[i])) return false;  // a shorter inner stops at its end
  return inner[n] == '\\';
}

// A full path below a drive's root, "X:\\..."; "C:" alone would name the
// drive's current folder, and a relative path the finaliser's own.
bool IsBelowDriveRoot(const char* path) {
  const char drive = Lower(path[0]);
  return drive >= 'a' && drive <= 'z' && path[1] == ':' && path[2] == '\\' && path[3] && path[3] != '\\';
}

// Only an empty folder goes, and a link is never treated as one of ours.
bool RemoveEmptyFolder(const char* folder) {
  return IsBelowDriveRoot(folder) && !bare::IsLink(folder) && bare::RemoveFolder(folder);
}

// A running program cannot delete itself on Windows: then the system removes
// it, and its folder after it, when it next starts.
void RemoveOwnFolder() {
  static char self[bare::kMaxText];
  static char folder[bare::kMaxText];
  if (!bare::ExecutablePath(self, sizeof self)) return;
  CopyText(folder, self);
  CutToFolder(folder);
  if (!folder[0]) return;
  if (bare::RemoveFile(self) && bare::RemoveFolder(folder)) return;
  if (bare::FileExists(self)) bare::RemoveAtRestart(self);
  if (!bare::RemoveFolder(folder)) bare::RemoveAtRestart(folder);
}

}  // namespace

int Finalise(int argc, char** argv) {
  bare::HardenDllSearch();
  bare::LeaveCurrentFolder();  // the uninstaller's current folder may be the one to remove
  if (argc < 2) return 2;
  const char* path = Unquoted(argv[1]);
  // Only ever a program named by its full path: the finaliser removes an uninstaller, nothing else.
  if (!EndsWithExe(path) || !IsBelowDriveRoot(path) || Length(path) >= bare::kMaxText) return 2;
  static char installFolder[bare::kMaxText];
  CopyText(installFolder, path);
  CutToFolder(installFolder);
  if (!installFolder[2]) {  // installed at a drive's root, which stays
    installFolder[2] = '\\';
    installFolder[3] = '\0';
  }
  // Nor through a link put where the installation folder was.
  if (bare::IsLink(installFolder)) return 2;

  // Removed through the installation folder, opened without following links:
  // a folder swapped for a link after the check above is never passed through.
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == '/') name = p + 1;  // cut where the folder is cut
  const std::uint32_t start = bare::TickCount();
  while (bare::FileExists(path) && !bare::RemoveFileIn(installFolder, name)) {
    if (bare::TickCount() - start > kGiveUpAfterMs) return 1;
    bare::SleepMs(100);  // the uninstaller is still running
  }
  // The uninstaller's file may go while its process still ends there, holding
  // the folder as its current one: the folder is tried again for a moment.
  for (int i = 0; i < kFolderTries && !RemoveEmptyFolder(installFolder) && !bare::IsLink(installFolder); ++i)
    bare::SleepMs(100);
  // Folders above it, inner first; only those that hold the installation folder.
  for (int i = 2; i < argc; ++i) {
    char* parent = Unquoted(argv[i]);
    ExcludeTrailingSlash(parent);
    if (Holds(parent, installFolder)) RemoveEmptyFolder(parent);
  }
  RemoveOwnFolder();
  return 0;
}

}  // namespace qvp::finaliser
