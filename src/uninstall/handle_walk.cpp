#include "uninstall/handle_walk.h"

#include "base/text.h"
#include "platform/file.h"

namespace qvp::uninstall {

HandleWalk::HandleWalk(const AnsiString& root) : root_(ExcludeTrailingSlash(root)) {}

bool HandleWalk::Below(const AnsiString& path) const {
  return !root_.empty() && path.size() > root_.size() + 1 && path[root_.size()] == '\\' &&
         AsciiLowerCase(path.substr(0, root_.size())) == AsciiLowerCase(root_);
}

HandleWalk::Way HandleWalk::ParentOf(const AnsiString& path, const platform::OpenFolder*& parent,
                                     AnsiString& name) {
  if (!rootTried_) {
    rootTried_ = true;
    if (auto root = platform::OpenFolder::Open(root_))
      open_.push_back(std::move(*root));
    else
      rootWay_ = platform::IsLink(root_) ? Way::ThroughLink : Way::Missing;
  }
  if (open_.empty()) return rootWay_;
  std::vector<AnsiString> parts;
  for (std::size_t pos = root_.size() + 1; pos <= path.size();) {
    std::size_t end = path.find('\\', pos);
    if (end == AnsiString::npos) end = path.size();
    parts.push_back(path.substr(pos, end - pos));
    pos = end + 1;
  }
  name = parts.back();
  parts.pop_back();
  // The folders the last path opened are kept as far as this one shares them.
  std::size_t same = 0;
  while (same < parts.size() && same < names_.size() && AsciiLowerCase(parts[same]) == names_[same]) ++same;
  names_.resize(same);
  open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(same) + 1, open_.end());
  for (std::size_t i = same; i < parts.size(); ++i) {
    std::optional<platform::OpenFolder> child = open_.back().Child(parts[i]);
    if (!child)
      return open_.back().KindOf(parts[i]) == platform::OpenFolder::Kind::Link ? Way::ThroughLink
                                                                               : Way::Missing;
    open_.push_back(std::move(*child));
    names_.push_back(AsciiLowerCase(parts[i]));
  }
  parent = &open_.back();
  return Way::Open;
}

HandleWalk::Way HandleWalk::Reach(const AnsiString& path, const platform::OpenFolder*& parent,
                                  AnsiString& name) {
  const Way way = ParentOf(path, parent, name);
  if (way == Way::Open && parent->KindOf(name) == platform::OpenFolder::Kind::Link) return Way::ThroughLink;
  return way;
}

}  // namespace qvp::uninstall
