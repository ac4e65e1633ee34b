#include "ui/pages/folder_tree_sync.h"

#include "platform/file.h"

namespace qvp::ui {

AnsiString NearestExistingFolder(AnsiString path) {
  if (path.empty()) return {};
  if (path.back() == '\\') path.pop_back();
  // Cut back part by part; a drive root ("C:") is as short as it goes.
  while (!platform::FolderExists(path)) {
    const std::size_t slash = path.rfind('\\');
    path = slash == AnsiString::npos ? AnsiString() : path.substr(0, slash);
    if (path.size() < 3) break;
  }
  if (path.empty() || !platform::FolderExists(path)) {
    // "C:" itself names the drive's current folder; its root is what exists.
    if (path.size() == 2 && path[1] == ':' && platform::FolderExists(path + "\\")) return path + "\\";
    return {};
  }
  return path + "\\";
}

}  // namespace qvp::ui
