#include "engine/folders.h"

#include "base/text.h"
#include "diagnostics/run_log.h"
#include "engine/run_state.h"
#include "platform/file.h"
#include "platform/folder_handle.h"
#include "platform/system.h"
#include "uninstall/handle_walk.h"
#include "uninstall/uninstall_list.h"

namespace qvp::engine {

AnsiString FolderOf(const AnsiString& path) {
  const auto slash = path.rfind('\\');
  return slash == AnsiString::npos ? AnsiString() : path.substr(0, slash);
}

bool RemovePlantedAt(const AnsiString& path) {
  if (platform::IsLink(path)) return platform::RemoveLink(path);
  const std::optional<platform::FileIdentity> existing = platform::IdentityOf(path);
  return !existing || existing->Links <= 1 || platform::RemoveFile(path);
}

bool ReadyNameForWrite(TSetupRun& run, const AnsiString& path) {
  if (!RemovePlantedAt(path)) return false;
  run.Journal.BeforeFileWrite(path);
  return true;
}

bool ClearWayForFile(TSetupRun& run, const AnsiString& path) {
  if (!ForceDirectoriesLogged(run, FolderOf(path))) return false;
  if (ReadyNameForWrite(run, path)) return true;
  diagnostics::RunLog("Error: cannot take away the link or second name at " + path + ": " +
                      platform::LastSystemErrorMessage());
  return false;
}

namespace {

// A folder strictly inside the installation folder that the list does not hold yet.
bool ProductFolderNotListed(const TSetupRun& run, const AnsiString& folder) {
  const AnsiString product = AsciiLowerCase(run.InstallFolderWithSlash());
  const AnsiString lower = AsciiLowerCase(IncludeTrailingSlash(folder));
  if (product.size() <= 3 || lower.size() <= product.size() || lower.compare(0, product.size(), product) != 0)
    return false;
  return !run.UninstallList.HasFolder(folder);
}

}  // namespace

bool ForceDirectoriesLogged(TSetupRun& run, const AnsiString& path) {
  if (path.size() <= 3 || path[1] != ':' || path[2] != '\\') return true;
  AnsiString built = path.substr(0, 3);
  AnsiString rest = path.substr(3);
  while (!rest.empty()) {
    const auto slash = rest.find('\\');
    const std::size_t take = slash == AnsiString::npos ? rest.size() : slash + 1;
    built += rest.substr(0, take);
    rest.erase(0, take);
    // Nothing is made or written through a link someone left on the way: it
    // could lead anywhere, a system folder among them.
    if (platform::IsLink(built)) {
      diagnostics::RunLog("Not written through a link: " + ExcludeTrailingSlash(built));
      return false;
    }
    if (!platform::FolderExists(built)) {
      if (platform::CreateFolder(built)) {
        run.UninstallList.AddFolder(built);
        run.Journal.FolderCreated(built);
        diagnostics::RunLog("Folder created: " + built);
      }
    } else if (ProductFolderNotListed(run, built)) {
      // Left by an earlier run into the same folder: recorded too, so that
      // uninstalling after a second installation still removes it once empty.
      run.UninstallList.AddFolder(built);
    }
  }
  return true;
}

namespace {

// Removes everything below an open folder, depth first without recursion,
// every folder entered through its open parent: a folder swapped for a link
// at any moment is never entered, and the link goes itself.
void ClearOpenFolder(platform::OpenFolder top, const AnsiString& path, std::vector<AnsiString>& leftBehind) {
  struct Frame {
    platform::OpenFolder Folder;
    AnsiString Path;
    std::vector<platform::FolderEntry> Entries;
    std::size_t Next = 0;
  };
  std::vector<Frame> stack;
  std::vector<platform::FolderEntry> entries = top.List();
  stack.push_back({std::move(top), path, std::move(entries), 0});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.Next == frame.Entries.size()) {
      const AnsiString done = frame.Path;
      stack.pop_back();
      if (!stack.empty() && !stack.back().Folder.RemoveFolder(done.substr(done.rfind('\\') + 1)))
        leftBehind.push_back(done);
      continue;
    }
    const platform::FolderEntry entry = frame.Entries[frame.Next++];
    const AnsiString child = frame.Path + "\\" + entry.Name;
    std::optional<platform::OpenFolder> folder;
    if (entry.IsFolder && !entry.IsLink) folder = frame.Folder.Child(entry.Name);
    if (folder) {
      std::vector<platform::FolderEntry> inner = folder->List();
      stack.push_back({std::move(*folder), child, std::move(inner), 0});
    } else if (frame.Folder.KindOf(entry.Name) == platform::OpenFolder::Kind::File) {
      if (!frame.Folder.RemoveFile(entry.Name)) leftBehind.push_back(child);
    } else if (frame.Folder.KindOf(entry.Name) != platform::OpenFolder::Kind::Missing) {
      // A link (perhaps put there since the folder was listed) goes itself.
      if (!frame.Folder.RemoveFolder(entry.Name) && !frame.Folder.RemoveFile(entry.Name))
        leftBehind.push_back(child);
    }
  }
}

}  // namespace

std::vector<AnsiString> DeleteFolderTree(const AnsiString& path, const AnsiString& ownFolder) {
  std::vector<AnsiString> leftBehind;
  uninstall::HandleWalk walk(ownFolder);
  if (walk.Below(path)) {
    // Reached from the installation folder through open folders: no folder
    // on the way, the tree's own included, can be swapped for a link in time.
    const platform::OpenFolder* parent = nullptr;
    AnsiString name;
    const uninstall::HandleWalk::Way way = walk.ParentOf(path, parent, name);
    if (way == uninstall::HandleWalk::Way::ThroughLink) leftBehind.push_back(path);
    if (way != uninstall::HandleWalk::Way::Open) return leftBehind;
    const platform::OpenFolder::Kind kind = parent->KindOf(name);
    if (kind == platform::OpenFolder::Kind::Link) {
      if (!parent->RemoveFolder(name) && !parent->RemoveFile(name)) leftBehind.push_back(path);
      return leftBehind;
    }
    std::optional<platform::OpenFolder> top = parent->Child(name);
    if (!top) return leftBehind;
    ClearOpenFolder(std::move(*top), path, leftBehind);
    if (!parent->RemoveFolder(name)) leftBehind.push_back(path);
    return leftBehind;
  }
  // A link named as the tree goes itself; what it points at is not ours to delete.
  if (platform::IsLink(path)) {
    if (!platform::RemoveLink(path)) leftBehind.push_back(path);
    return leftBehind;
  }
  std::optional<platform::OpenFolder> top = platform::OpenFolder::Open(path);
  if (!top) return leftBehind;
  ClearOpenFolder(std::move(*top), path, leftBehind);
  if (!platform::RemoveFolder(path)) leftBehind.push_back(path);
  return leftBehind;
}

}  // namespace qvp::engine
