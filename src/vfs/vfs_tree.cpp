#include "vfs/vfs_tree.h"

#include <algorithm>

#include <zlib.h>

#include "base/text.h"
#include "platform/file.h"
#include "vfs/vfs_file.h"

namespace qvp::vfs {
namespace {

// Longer paths are refused when an archive is opened: nothing real nests that deep.
constexpr std::size_t kMaxPathLength = 1024;

AnsiString Key(const AnsiString& path) { return AsciiLowerCase(path); }

// The folder part: the text before the last backslash when the path holds a
// dot and a backslash; otherwise none (a path without a dot names an entry at the root).
AnsiString FolderPart(const AnsiString& path) {
  const std::size_t slash = path.rfind('\\');
  if (slash == AnsiString::npos || path.find('.') == AnsiString::npos) return {};
  return path.substr(0, slash);
}

std::vector<AnsiString> Components(const AnsiString& folder) {
  std::vector<AnsiString> parts;
  std::size_t pos = 0;
  while (pos <= folder.size()) {
    std::size_t end = folder.find('\\', pos);
    if (end == AnsiString::npos) end = folder.size();
    // Empty parts (doubled or leading backslashes) name nothing; an empty root name would mark a free slot.
    if (end > pos) parts.push_back(folder.substr(pos, std::min(end - pos, kNameSize)));
    pos = end + 1;
  }
  return parts;
}

}  // namespace

void TVFSTree::Clear() {
  entries_.clear();
  freeNodes_.clear();
  byPath_.clear();
}

bool TVFSTree::Live(std::int32_t position) const {
  return position >= 0 && static_cast<std::size_t>(position) < entries_.size() && At(position).Index != -1;
}

std::int32_t TVFSTree::AddEntry(TVFSEntry* entry, std::unique_ptr<TVFSEntry> owned, std::int32_t parent,
                                std::int32_t rootSlot) {
  std::int32_t position;
  if (!freeNodes_.empty()) {
    position = *freeNodes_.begin();
    freeNodes_.erase(freeNodes_.begin());
  } else {
    position = static_cast<std::int32_t>(entries_.size());
    entries_.emplace_back();
  }
  TTreeFileInfo& node = Node(position);
  node.Index = position;
  node.Owned = std::move(owned);
  node.Entry = node.Owned ? node.Owned.get() : entry;
  node.Children.clear();
  node.Parent = parent;
  node.RootSlot = rootSlot;
  node.FullPath = parent == -1 ? node.Entry->Name : Node(parent).FullPath + "\\" + node.Entry->Name;
  byPath_[Key(node.FullPath)].push_back(position);
  if (parent != -1) {
    std::vector<std::int32_t>& children = Node(parent).Children;
    const auto empty = std::find(children.begin(), children.end(), -1);
    if (empty != children.end())
      *empty = position;
    else
      children.push_back(position);
  }
  return position;
}

void TVFSTree::FreeNode(std::int32_t position) {
  TTreeFileInfo& node = Node(position);
  const auto it = byPath_.find(Key(node.FullPath));
  if (it != byPath_.end()) {
    std::erase(it->second, position);
    if (it->second.empty()) byPath_.erase(it);
  }
  node.Index = -1;
  node.Owned.reset();
  node.Entry = nullptr;
  node.FullPath.clear();
  node.Children.clear();
  node.Parent = -1;
  node.RootSlot = kNonRootSlot;
  freeNodes_.insert(position);
}

void TVFSTree::Unlink(std::int32_t position) {
  const std::int32_t parent = Node(position).Parent;
  if (parent == -1) return;
  for (std::int32_t& child : Node(parent).Children)
    if (child == position) child = -1;
}

void TVFSTree::LoadSubtrees() {
  // Each block may belong to one chain only: a block claimed twice is a loop or two records sharing data.
  std::vector<bool> claimed(file_.BlockTable().size(), false);
  const std::uint64_t blockSize = file_.Header().BlockSize;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const auto position = static_cast<std::int32_t>(i);
    if (!Live(position)) continue;
    const TVFSEntry& entry = *At(position).Entry;
    const AnsiString& path = At(position).FullPath;
    if (path.size() > kMaxPathLength) throw VfsError("the path of \"" + entry.Name + "\" nests too deep");
    if (entry.StoredSize < 0 || entry.UnpackedSize < 0)
      throw VfsError("\"" + path + "\" has a negative size");
    const std::vector<std::int32_t> chain = file_.Chain(entry);
    for (const std::int32_t b : chain) {
      if (claimed[static_cast<std::size_t>(b)])
        throw VfsError("block " + std::to_string(b + 1) + " of \"" + path +
                       "\" belongs to another chain too");
      claimed[static_cast<std::size_t>(b)] = true;
    }
    if (chain.size() * blockSize < static_cast<std::uint64_t>(entry.StoredSize))
      throw VfsError("the chain of \"" + path + "\" is shorter than its content");
    if (!entry.IsDirectory() || entry.StoredSize == 0) continue;
    if (entry.StoredSize % kRecordSize != 0)
      throw VfsError("the directory list of \"" + path + "\" is not a whole number of records");
    const auto content = file_.ReadContent(entry);
    ByteReader reader(content->Data(), "The directory list of " + path);
    const std::size_t count = content->Size() / kRecordSize;
    for (std::size_t k = 0; k < count; ++k)
      AddEntry(nullptr, std::make_unique<TVFSEntry>(DecodeRecord(reader)), position, kNonRootSlot);
  }
}

std::int32_t TVFSTree::FindPath(const AnsiString& path) const {
  const auto it = byPath_.find(Key(path));
  if (it == byPath_.end() || it->second.empty()) return -1;
  return *std::min_element(it->second.begin(), it->second.end());
}

std::int32_t TVFSTree::FindChild(std::int32_t parent, const AnsiString& name) const {
  if (parent == -1) return FindPath(name);
  const auto it = byPath_.find(Key(At(parent).FullPath + "\\" + name));
  if (it == byPath_.end()) return -1;
  std::int32_t found = -1;
  for (const std::int32_t p : it->second)
    if (At(p).Parent == parent && (found == -1 || p < found)) found = p;
  return found;
}

std::int32_t TVFSTree::FreeRootSlot() const {
  const std::vector<TVFSEntry>& roots = file_.Roots();
  const std::size_t usable = std::min<std::size_t>(roots.size(), kAddressableRootSlots);
  for (std::size_t s = 0; s < usable; ++s)
    if (roots[s].Name.empty()) return static_cast<std::int32_t>(s);
  return -1;
}

std::int32_t TVFSTree::CreateNewFileDir(std::int32_t parent, const AnsiString& name, std::uint32_t date,
                                        std::int32_t unpackedSize, std::int32_t storedSize,
                                        std::int32_t firstBlock, bool writeNow, std::uint32_t flags) {
  TVFSEntry record;
  record.Name = name.substr(0, kNameSize);
  record.Flags = flags;
  record.FileDate = date;
  record.FirstBlock = firstBlock;
  record.StoredSize = storedSize;
  record.UnpackedSize = unpackedSize;
  std::int32_t position;
  if (parent == -1) {
    const std::int32_t slot = FreeRootSlot();
    if (slot == -1) throw VfsError("CreateNewFileDir: ROOT Result = Cardinal(-1)");
    TVFSEntry& root = file_.Roots()[static_cast<std::size_t>(slot)];
    root = record;
    position = AddEntry(&root, nullptr, -1, slot);
  } else {
    position = AddEntry(nullptr, std::make_unique<TVFSEntry>(record), parent, kNonRootSlot);
  }
  if (writeNow) {
    file_.WriteFile(*Node(position).Entry, nullptr, 0);
    if (parent == -1)
      WriteRootRecord(position);
    else
      RewriteParentList(position);
  }
  return position;
}

std::optional<Buffer> TVFSTree::InternalCompressFile(const std::uint8_t* data, std::size_t length) const {
  if (length == 0 || !data) return std::nullopt;
  Buffer out;
  out.reserve(length);
  Buffer stream;
  for (std::size_t done = 0; done < length;) {
    const std::size_t piece = std::min<std::size_t>(kPieceSize, length - done);
    uLongf size = compressBound(static_cast<uLong>(piece));
    stream.resize(size);
    if (compress2(stream.data(), &size, data + done, static_cast<uLong>(piece), 9) != Z_OK)
      throw VfsError("zlib could not compress a piece of a content");
    if (size == 0) throw VfsError("TVFSTree.InternalCompressFile: ACSize = 0");
    if (out.size() + 4 + size > length) return std::nullopt;  // stored as it is
    ByteWriter writer(out);
    writer.U32(static_cast<std::uint32_t>(size));
    writer.Bytes(stream.data(), size);
    done += piece;
  }
  return out;
}

std::int64_t TVFSTree::SubtreeBlocks(std::int32_t position) const {
  std::int64_t blocks = static_cast<std::int64_t>(file_.Chain(*At(position).Entry).size());
  for (const std::int32_t child : At(position).Children)
    if (child != -1) blocks += SubtreeBlocks(child);
  return blocks;
}

std::int32_t TVFSTree::StoreFile(const AnsiString& path, const std::uint8_t* data, std::size_t length) {
  const std::size_t slash = path.rfind('\\');
  const AnsiString name = path.substr(slash == AnsiString::npos ? 0 : slash + 1).substr(0, kNameSize);
  if (name.empty()) throw VfsError("\"" + path + "\" names no file to store");
  const std::vector<AnsiString> folders = Components(FolderPart(path));

  // Everything is worked out before the first write, so that a refused
  // request leaves the archive as it was.
  std::int32_t parent = -1;
  std::size_t existingFolders = 0;
  for (; existingFolders < folders.size(); ++existingFolders) {
    const std::int32_t found = FindChild(parent, folders[existingFolders]);
    if (found == -1) break;
    if (!At(found).Entry->IsDirectory())
      throw VfsError("\"" + path + "\" cannot be stored: \"" + At(found).FullPath +
                     "\" is a file, not a folder");
    parent = found;
  }
  const std::size_t newFolders = folders.size() - existingFolders;
  const std::int32_t existing = newFolders == 0 ? FindChild(parent, name) : -1;

  const std::optional<Buffer> packed = InternalCompressFile(data, length);
  const std::uint8_t* bytes = packed ? packed->data() : data;
  const std::size_t storedLength = packed ? packed->size() : length;

  std::int64_t needed =
      file_.BlocksFor(storedLength) + static_cast<std::int64_t>(newFolders) * file_.BlocksFor(kRecordSize);
  if (parent != -1 && existing == -1) {
    const auto listSize = static_cast<std::uint64_t>(At(parent).Entry->StoredSize);
    needed += file_.BlocksFor(listSize + kRecordSize) - file_.BlocksFor(listSize);
  }
  const std::int64_t freed = existing != -1 ? SubtreeBlocks(existing) : 0;
  if (needed > file_.FreeBlockCount() + freed) file_.RequireFreeBlocks(needed - freed);
  if (parent == -1 && existing == -1 && FreeRootSlot() == -1)
    throw VfsError("CreateNewFileDir: ROOT Result = Cardinal(-1)");

  for (std::size_t i = existingFolders; i < folders.size(); ++i)
    parent = CreateNewFileDir(parent, folders[i], 0, 0, 0, 0, true, kFlagDirectory);
  if (existing != -1) DeleteEntry(existing, true);  // a folder goes with everything below it

  const std::int32_t file = CreateNewFileDir(parent, name, 0, 0, 0, 0, false, kFlagFile);
  TVFSEntry& entry = *Node(file).Entry;
  if (packed) {
    entry.Flags |= kFlagCompressed;
    entry.UnpackedSize = static_cast<std::int32_t>(length);
  }
  file_.WriteFile(entry, storedLength > 0 ? bytes : nullptr, storedLength);
  if (parent == -1)
    WriteRootRecord(file);
  else
    RewriteParentList(file);
  return file;
}

void TVFSTree::DeleteEntry(std::int32_t position, bool nested) {
  const std::vector<std::int32_t> children = At(position).Children;
  for (const std::int32_t child : children)
    if (child != -1 && Live(child)) DeleteEntry(child, true);
  file_.FreeChain(*At(position).Entry);
  TTreeFileInfo& node = Node(position);
  if (node.Parent == -1) {
    file_.ZeroRootRecord(static_cast<std::uint32_t>(node.RootSlot));
    *node.Entry = TVFSEntry{};  // the slot can be taken again at once
  } else {
    Unlink(position);
    // Whoever deletes with nested set rewrites the parent's list once, afterwards.
    if (!nested) RewriteParentList(position);
  }
  FreeNode(position);
}

void TVFSTree::DeletePath(const AnsiString& path, bool nested) {
  const std::int32_t position = FindPath(path);
  if (position != -1) DeleteEntry(position, nested);
}

Buffer TVFSTree::DirectoryList(std::int32_t position) const {
  Buffer list;
  ByteWriter writer(list);
  for (const std::int32_t child : At(position).Children)
    if (child != -1) EncodeRecord(writer, *At(child).Entry);
  return list;
}

void TVFSTree::RewriteParentList(std::int32_t child) {
  const std::int32_t parent = At(child).Parent;
  if (parent == -1) return;
  const Buffer list = DirectoryList(parent);
  TVFSEntry& entry = *Node(parent).Entry;
  if (static_cast<std::int64_t>(list.size()) == entry.StoredSize) {
    file_.RewriteContent(entry, list.data(), list.size());
    return;
  }
  // A list that grows or shrinks moves to a new chain, and the parent's own record changes with it.
  file_.FreeChain(entry);
  file_.WriteFile(entry, list.empty() ? nullptr : list.data(), list.size());
  if (At(parent).Parent == -1)
    WriteRootRecord(parent);
  else
    RewriteParentList(parent);
}

void TVFSTree::WriteRootRecord(std::int32_t position) {
  file_.WriteRootRecord(static_cast<std::uint32_t>(At(position).RootSlot), *At(position).Entry);
}

std::int32_t TVFSTree::FileCount() const {
  std::int32_t count = 0;
  for (const TTreeFileInfo& node : entries_)
    if (node.Index != -1 && node.Entry->IsFile()) ++count;
  return count;
}

std::vector<THashRecord> TVFSTree::BuildHashIndex() const {
  std::vector<THashRecord> records;
  for (const TTreeFileInfo& node : entries_) {
    if (node.Index == -1 || !node.Entry->IsFile()) continue;
    const TVFSEntry& e = *node.Entry;
    records.push_back({PathHash(node.FullPath), e.Flags, e.StoredSize, e.UnpackedSize, e.FirstBlock, 1});
  }
  return SortedIndex(records);
}

void TVFSTree::WriteHashIndex() {
  const AnsiString path = HashIndexPath(file_.Path());
  if (platform::FileExists(path)) platform::RemoveFile(path);
  const std::vector<THashRecord> index = BuildHashIndex();
  if (index.empty()) return;
  const Buffer bytes = EncodeIndex(index);
  if (!platform::WriteWholeFile(path, bytes.data(), bytes.size()))
    throw VfsError("The hash index " + path + " cannot be written");
}

}  // namespace qvp::vfs
