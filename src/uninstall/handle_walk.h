#pragma once
// The way down from an installation folder to what lies below it, folder by
// folder through open handles (see platform/folder_handle.h): a folder that
// is a link, or is swapped for one at any moment, is never passed through.
// The chain of the last path stays open, so the files of one folder share it.
#include <optional>
#include <vector>

#include "base/types.h"
#include "platform/folder_handle.h"

namespace qvp::uninstall {

class HandleWalk {
 public:
  // root: the installation folder; a path is "below" it when it starts with root and a backslash.
  explicit HandleWalk(const AnsiString& root);

  bool Below(const AnsiString& path) const;
  enum class Way { Open, Missing, ThroughLink };
  // The open folder that holds a path below the root, and the path's last
  // part; Missing when a folder on the way is gone, ThroughLink when the
  // root or a folder on the way is a link.
  Way ParentOf(const AnsiString& path, const platform::OpenFolder*& parent, AnsiString& name);
  // As ParentOf, and ThroughLink too when the path's own last part is a link.
  Way Reach(const AnsiString& path, const platform::OpenFolder*& parent, AnsiString& name);

 private:
  AnsiString root_;
  std::vector<AnsiString> names_;           // lower-cased parts below the root, as open_ holds them
  std::vector<platform::OpenFolder> open_;  // the root, then one folder per part of names_
  bool rootTried_ = false;
  Way rootWay_ = Way::Open;
};

}  // namespace qvp::uninstall
