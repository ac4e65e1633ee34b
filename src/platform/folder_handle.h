#pragma once
// A folder held open without following links, for walks that delete: what
// lies in it is opened and removed relative to the open folder, never by
// path, so a folder swapped for a link after it was opened is never entered
// and nothing beyond it can be reached.
#include <cstdint>
#include <optional>
#include <vector>

#include "base/types.h"
#include "platform/file.h"

namespace qvp::platform {

class OpenFolder {
 public:
  // The folder at a full path; nothing when it is missing, not a folder, or
  // itself a link (the parts above it are the caller's to trust). Pinned,
  // nobody can rename, move or remove it while it is open (Windows only).
  static std::optional<OpenFolder> Open(const AnsiString& path, bool pinned = false);

  OpenFolder(OpenFolder&& other) noexcept;
  OpenFolder& operator=(OpenFolder&& other) noexcept;
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  ~OpenFolder();

  enum class Kind { Missing, File, Folder, Link };
  // What the name is in this folder, links not followed.
  Kind KindOf(const AnsiString& name) const;
  // A folder in this one; nothing when it is missing, a file, or a link.
  std::optional<OpenFolder> Child(const AnsiString& name) const;
  // Removes a file, or a link itself (never what it points at).
  bool RemoveFile(const AnsiString& name) const;
  // Removes an empty folder, or a link to a folder itself.
  bool RemoveFolder(const AnsiString& name) const;
  // Everything in it ("." and ".." left out).
  std::vector<FolderEntry> List() const;

 private:
  explicit OpenFolder(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;
};

}  // namespace qvp::platform
