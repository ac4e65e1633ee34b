/*
 * Holds the tree in an array of nodes, each finding its record either in the file object's root
 * array or on the heap, and turns each change into writes that end at one root slot. A store or
 * delete first writes new content and lists to free blocks, from the innermost level outwards,
 * then commits the root record, then brings memory into line, and only then frees the blocks of
 * the old tree. Work on memory and on the file must keep the same child order, because lists are
 * computed before the nodes they describe exist. LoadSubtrees fills the tree from root entries
 * that are already added.
 */
#include "vfs/vfs_tree.h"

#include <algorithm>

#include <zlib.h>

#include "base/text.h"
#include "platform/file.h"
#include "vfs/hash_file.h"
#include "vfs/vfs_file.h"

namespace qvp::vfs {
namespace {

// Lookups ignore ASCII case because byPath_ and the two maps of this opening are keyed through
// here; FullPath itself keeps the case it was stored with.
AnsiString Key(const AnsiString& path) { return AsciiLowerCase(path); }

// The folder part: the text before the last backslash when the path holds a
// dot and a backslash; otherwise none (a path without a dot names an entry at the root).
AnsiString FolderPart(const AnsiString& path) {
  // The dot may stand anywhere in the path: "v1.0\readme" has the folder "v1.0", while
  // "docs\readme" has none.
  const std::size_t slash = path.rfind('\\');
  if (slash == AnsiString::npos || path.find('.') == AnsiString::npos) return {};
  return path.substr(0, slash);
}

// Splits at backslashes and cuts each name to kNameSize, so "a\\b" with its backslash doubled
// gives a and b. For an empty folder the single pass at position 0 adds nothing.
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
  storedThisOpening_.clear();
  foldersThisOpening_.clear();
  pendingFree_.clear();
  entries_.clear();
  freeNodes_.clear();
  byPath_.clear();
}

// Accepts any number, -1 included, and so is the check to make before At, which does no range
// check of its own.
bool TVFSTree::Live(std::int32_t position) const {
  return position >= 0 && static_cast<std::size_t>(position) < entries_.size() && At(position).Index != -1;
}

// For a root slot the caller passes entry, pointing into the file's root array, and no owned;
// below the root it passes owned, and entry is ignored. This changes memory only.
std::int32_t TVFSTree::AddEntry(TVFSEntry* entry, std::unique_ptr<TVFSEntry> owned, std::int32_t parent,
                                std::int32_t rootSlot) {
  std::int32_t position;
  // The lowest freed position is reused first. Growing the array may move every node, so a
  // reference to a node must not be kept across this call; positions and the records behind Entry
  // stay put.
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
  // The parent must already hold its own full path, so a tree is added from the top down.
  node.FullPath = parent == -1 ? node.Entry->Name : Node(parent).FullPath + "\\" + node.Entry->Name;
  byPath_[Key(node.FullPath)].push_back(position);
  if (parent != -1) {
    std::vector<std::int32_t>& children = Node(parent).Children;
    // Taking the first hole rather than the end is what ListWith predicts; if the two differed,
    // memory would order the children otherwise than the list just written.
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
  // The map entry is looked up while FullPath is still set. Several positions may share one key,
  // so just this one is removed and the key goes when none is left.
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

// Leaves a hole instead of erasing the element, so the siblings keep their slots and the next
// added child can fill this one.
void TVFSTree::Unlink(std::int32_t position) {
  const std::int32_t parent = Node(position).Parent;
  if (parent == -1) return;
  for (std::int32_t& child : Node(parent).Children)
    if (child == position) child = -1;
}

std::vector<bool> TVFSTree::LoadSubtrees() {
  // Each block may belong to one chain only: a block claimed twice is a loop or two records sharing data.
  std::vector<bool> claimed(file_.BlockTable().size(), false);
  const std::uint64_t blockSize = file_.Header().BlockSize;
  // The bound is read anew on each pass: children are appended behind the current entry and get
  // their turn later, which makes the walk breadth first. No freed positions may exist here, since
  // a child placed at or before i would be passed over.
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const auto position = static_cast<std::int32_t>(i);
    if (!Live(position)) continue;
    const TVFSEntry& entry = *At(position).Entry;
    // This reference points into entries_ and may dangle after the first AddEntry below, so it is
    // used only before that; entry refers to the record itself, which does not move.
    const AnsiString& path = At(position).FullPath;
    // Each level adds at least its backslash, so this limit also bounds the depth, and with it the
    // recursion in CollectChains and Forget.
    if (path.size() > kMaxPathLength) throw VfsError("the path of \"" + entry.Name + "\" nests too deep");
    if (entry.StoredSize < 0 || entry.UnpackedSize < 0)
      throw VfsError("\"" + path + "\" has a negative size");
    const std::vector<std::int32_t> chain = file_.Chain(entry);
    // Block numbers count from 0 here and from 1 in the message.
    for (const std::int32_t b : chain) {
      if (claimed[static_cast<std::size_t>(b)])
        throw VfsError("block " + std::to_string(b + 1) + " of \"" + path +
                       "\" belongs to another chain too");
      claimed[static_cast<std::size_t>(b)] = true;
    }
    // A chain longer than the content needs is accepted; with 3 blocks of 512 bytes, for example,
    // a StoredSize up to 1536 passes.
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
  return claimed;
}

// When several entries share a path apart from case, the lowest position wins, which keeps the
// answer the same from call to call.
std::int32_t TVFSTree::FindPath(const AnsiString& path) const {
  const auto it = byPath_.find(Key(path));
  if (it == byPath_.end() || it->second.empty()) return -1;
  return *std::min_element(it->second.begin(), it->second.end());
}

// Two folders can share a lower-cased path, so a match on the key is not enough: the entry must
// also hang below this very parent. Parent -1 searches the root, where the full path is the name.
std::int32_t TVFSTree::FindChild(std::int32_t parent, const AnsiString& name) const {
  if (parent == -1) return FindPath(name);
  const auto it = byPath_.find(Key(At(parent).FullPath + "\\" + name));
  if (it == byPath_.end()) return -1;
  std::int32_t found = -1;
  for (const std::int32_t p : it->second)
    if (At(p).Parent == parent && (found == -1 || p < found)) found = p;
  return found;
}

// A slot counts as free when its record has an empty name, which is also the state Forget leaves a
// root record in.
std::int32_t TVFSTree::FreeRootSlot() const {
  const std::vector<TVFSEntry>& roots = file_.Roots();
  const std::size_t usable = std::min<std::size_t>(roots.size(), kAddressableRootSlots);
  for (std::size_t s = 0; s < usable; ++s)
    if (roots[s].Name.empty()) return static_cast<std::int32_t>(s);
  return -1;
}

// The entry is put in memory first and reaches the file only with writeNow; without it the caller
// has to write the change later. Below the root, the parent's list is rebuilt from memory, so the
// node must exist before RewriteParentList runs.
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
    try {
      file_.BeginChange();
      file_.WriteFile(*Node(position).Entry, nullptr, 0);
      if (parent == -1)
        Commit(static_cast<std::uint32_t>(At(position).RootSlot), At(position).Entry);
      else
        RewriteParentList(position);
    } catch (...) {
      file_.MarkUnsure();  // memory holds an entry the file may not
      throw;
    }
  }
  return position;
}

// Gives nothing for empty content or when compression does not pay, and the caller then stores the
// raw bytes.
std::optional<Buffer> TVFSTree::InternalCompressFile(const std::uint8_t* data, std::size_t length) const {
  if (length == 0 || !data) return std::nullopt;
  Buffer out;
  out.reserve(length);
  Buffer stream;
  for (std::size_t done = 0; done < length;) {
    const std::size_t piece = std::min<std::size_t>(kPieceSize, length - done);
    // size goes in as the room in stream and comes back as the length zlib used, so it must be set
    // again for each piece.
    uLongf size = compressBound(static_cast<uLong>(piece));
    stream.resize(size);
    if (compress2(stream.data(), &size, data + done, static_cast<uLong>(piece), 9) != Z_OK)
      throw VfsError("zlib could not compress a piece of a content");
    if (size == 0) throw VfsError("TVFSTree.InternalCompressFile: ACSize = 0");
    // The 4-byte length counts too. For 1000 bytes in one piece, 996 compressed bytes make exactly
    // 1000 and are kept, while 997 make 1001 and are refused. The test also keeps out within the
    // space reserved.
    if (out.size() + 4 + size > length) return std::nullopt;  // stored as it is
    ByteWriter writer(out);
    writer.U32(static_cast<std::uint32_t>(size));
    writer.Bytes(stream.data(), size);
    done += piece;
  }
  return out;
}

// Copies the records, so they can still be freed after Forget has dropped the nodes; it has to run
// before Forget.
void TVFSTree::CollectChains(std::int32_t position, std::vector<TVFSEntry>& records) const {
  records.push_back(*At(position).Entry);
  for (const std::int32_t child : At(position).Children)
    if (child != -1 && Live(child)) CollectChains(child, records);
}

Buffer TVFSTree::ListWith(std::int32_t dir, std::int32_t replaced, const TVFSEntry& record,
                          bool inPlace) const {
  std::vector<std::int32_t> slots = At(dir).Children;
  // A new child takes the first empty slot, as AddEntry will give it once the change is made.
  std::size_t place = slots.size();
  if (inPlace) {
    place = static_cast<std::size_t>(std::find(slots.begin(), slots.end(), replaced) - slots.begin());
  } else {
    // With children 7, -1, 9 and 9 replaced, the slots become 7, -1, -1 and the record goes
    // second. Forget followed by AddEntry leaves the same order in memory.
    if (replaced != -1) std::replace(slots.begin(), slots.end(), replaced, -1);
    place = static_cast<std::size_t>(std::find(slots.begin(), slots.end(), -1) - slots.begin());
  }
  if (place == slots.size()) slots.push_back(-1);
  Buffer list;
  ByteWriter writer(list);
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (i == place)
      EncodeRecord(writer, record);
    else if (slots[i] != -1)
      EncodeRecord(writer, *At(slots[i]).Entry);
  }
  return list;
}

// Ancestors above dir keep their list sizes, since one record there is merely exchanged; only
// dir's own list can gain one. A dir of -1 needs no blocks.
std::int64_t TVFSTree::UpwardBlocks(std::int32_t dir, bool grows) const {
  std::int64_t blocks = 0;
  for (std::int32_t p = dir; p != -1; p = At(p).Parent) {
    const auto size = static_cast<std::uint64_t>(DirectoryList(p).size());
    blocks += file_.BlocksFor(p == dir && grows ? size + kRecordSize : size);
  }
  return blocks;
}

std::vector<TVFSEntry> TVFSTree::WriteUpward(std::int32_t dir, Buffer list, std::vector<TVFSEntry>& written) {
  std::vector<TVFSEntry> records;
  // A list's blocks are known only once it is written, so each level is written before the
  // parent's list that names it. The last record is the root entry's, the one for Commit; dir must
  // not be -1, or there would be none.
  for (std::int32_t p = dir; p != -1; p = At(p).Parent) {
    // A copy is written, so the live record still describes the old chain if a later write throws.
    TVFSEntry record = *At(p).Entry;
    file_.WriteFile(record, list.empty() ? nullptr : list.data(), list.size());
    // Noted right after each write, so when a higher level throws, the caller can free what was
    // already written.
    written.push_back(record);
    records.push_back(record);
    if (At(p).Parent != -1) list = ListWith(At(p).Parent, p, record, true);
  }
  return records;
}

void TVFSTree::Commit(std::uint32_t slot, const TVFSEntry* record) {
  // The one write that makes a change: until it lands, the file holds the old tree whole.
  try {
    if (record)
      file_.WriteRootRecord(slot, *record);
    else
      file_.ZeroRootRecord(slot);
  } catch (...) {
    file_.MarkUnsure();  // it may have landed in part
    throw;
  }
}

// Call this only for chains the file's tree does not reach: old ones after the commit, or new ones
// when none was tried. The catch is per record, so one failure does not stop the rest.
void TVFSTree::GiveBack(const std::vector<TVFSEntry>& records) {
  for (const TVFSEntry& record : records) {
    try {
      file_.FreeChain(record);
    } catch (const VfsError&) {
      // Free here; the file may keep the blocks marked, unreached, until it is next opened.
    }
  }
}

void TVFSTree::SetRecords(std::int32_t dir, const std::vector<TVFSEntry>& records,
                          std::vector<TVFSEntry>& old) {
  std::size_t i = 0;
  // Climbs in the same order as WriteUpward, so records[i] belongs to the i-th node from dir. With
  // dir -1 and no records it does nothing.
  for (std::int32_t p = dir; p != -1 && i < records.size(); p = At(p).Parent, ++i) {
    TTreeFileInfo& node = Node(p);
    old.push_back(*node.Entry);
    *node.Entry = records[i];
  }
}

// Children go first, each clearing its slot in this node. FreeNode comes last because Unlink still
// needs the Parent it resets.
void TVFSTree::Forget(std::int32_t position) {
  const std::vector<std::int32_t> children = At(position).Children;
  for (const std::int32_t child : children)
    if (child != -1 && Live(child)) Forget(child);
  TTreeFileInfo& node = Node(position);
  if (node.Parent == -1)
    *node.Entry = TVFSEntry{};  // the root slot is free in memory; the file's slot was written over
  else
    Unlink(position);
  FreeNode(position);
}

// For "A\B\c.txt" this gives "a" and "a\b"; a path without a backslash lies in no folder and gives
// none.
std::vector<AnsiString> FolderKeys(const AnsiString& storedPath) {
  std::vector<AnsiString> keys;
  for (std::size_t slash = storedPath.find('\\'); slash != AnsiString::npos;
       slash = storedPath.find('\\', slash + 1))
    keys.push_back(Key(storedPath.substr(0, slash)));
  return keys;
}

// StoreFile uses the result as the identity of an entry, so this must cut and drop parts just as
// StoreFile does: "sub\readme" becomes "readme" because it has no dot.
AnsiString StoredPath(const AnsiString& path) {
  const std::size_t slash = path.rfind('\\');
  AnsiString stored;
  for (const AnsiString& folder : Components(FolderPart(path))) stored += folder + "\\";
  return stored + path.substr(slash == AnsiString::npos ? 0 : slash + 1).substr(0, kNameSize);
}

std::int32_t TVFSTree::StoreFile(const AnsiString& path, const std::uint8_t* data, std::size_t length) {
  const std::size_t slash = path.rfind('\\');
  const AnsiString name = path.substr(slash == AnsiString::npos ? 0 : slash + 1).substr(0, kNameSize);
  // A path that ends in a backslash leaves no name here.
  if (name.empty()) throw VfsError("\"" + path + "\" names no file to store");
  const std::vector<AnsiString> folders = Components(FolderPart(path));
  const AnsiString stored = StoredPath(path);
  // Nothing is stored that the archive could not be opened with again.
  if (stored.size() > kMaxPathLength)
    throw VfsError("\"" + path + "\" cannot be stored: a path in a VFS archive has at most " +
                   std::to_string(kMaxPathLength) + " characters");
  // Two files of one update must not take each other's place, as the same
  // name or as a file where the other needs a folder.
  const AnsiString key = Key(stored);
  const auto earlier = storedThisOpening_.find(key);
  // The same path given again, in whatever case, may replace its own content. Two different names
  // that agree in their first kNameSize characters would end up as one entry and are refused.
  if (earlier != storedThisOpening_.end() && Key(earlier->second) != Key(path))
    throw VfsError("\"" + earlier->second + "\" and \"" + path + "\" would both be stored as \"" + stored +
                   "\"");
  if (const auto below = foldersThisOpening_.find(key); below != foldersThisOpening_.end())
    throw VfsError("\"" + path + "\" would be stored as \"" + stored +
                   "\", in place of the folder that holds \"" + below->second + "\"");
  const std::vector<AnsiString> storedFolders = FolderKeys(key);
  for (const AnsiString& folder : storedFolders)
    if (const auto file = storedThisOpening_.find(folder); file != storedThisOpening_.end())
      throw VfsError("\"" + path + "\" needs a folder where \"" + file->second + "\" was stored");
  storedThisOpening_.try_emplace(key, path);
  for (const AnsiString& folder : storedFolders) foldersThisOpening_.try_emplace(folder, path);

  // Everything is worked out before the first write, so that a refused
  // request leaves the archive as it was.
  std::int32_t parent = -1;
  // Counts the leading folders that exist. For "a\b\c\f.txt" with just a present it stops at 1:
  // parent is a, and b and c are the 2 new folders.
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
  // An existing entry is possible only when every folder was found. It may itself be a folder, and
  // then everything below it is replaced as well.
  const std::int32_t existing = newFolders == 0 ? FindChild(parent, name) : -1;

  const std::optional<Buffer> packed = InternalCompressFile(data, length);
  const std::uint8_t* bytes = packed ? packed->data() : data;
  const std::size_t storedLength = packed ? packed->size() : length;

  // The new content and lists are written beside the old ones, which stay
  // whole until the change is made: a replaced entry's blocks are free only afterwards.
  const std::int64_t needed = file_.BlocksFor(storedLength) +
                              static_cast<std::int64_t>(newFolders) * file_.BlocksFor(kRecordSize) +
                              (parent == -1 ? 0 : UpwardBlocks(parent, existing == -1));
  // For a file in one new folder below a root folder this covers the content, the new folder's
  // one-record list, and the root folder's list grown by one record.
  file_.RequireFreeBlocks(needed);
  std::int32_t top = parent;
  while (top != -1 && At(top).Parent != -1) top = At(top).Parent;
  // A root entry that is replaced keeps its slot: one write swaps old for new.
  const std::int32_t slot = top != -1        ? At(top).RootSlot
                            : existing != -1 ? At(existing).RootSlot
                                             : FreeRootSlot();
  if (slot == -1) throw VfsError("CreateNewFileDir: ROOT Result = Cardinal(-1)");

  file_.BeginChange();
  TVFSEntry fileRecord;
  fileRecord.Name = name;
  fileRecord.Flags = packed ? kFlagFile | kFlagCompressed : kFlagFile;
  // The original length is kept only for compressed content; raw content leaves 0 here and relies
  // on StoredSize.
  fileRecord.UnpackedSize = packed ? static_cast<std::int32_t>(length) : 0;
  std::vector<TVFSEntry> folderRecords(newFolders);
  std::vector<TVFSEntry> upward;
  std::vector<TVFSEntry> written;
  bool committing = false;
  try {
    file_.WriteFile(fileRecord, storedLength > 0 ? bytes : nullptr, storedLength);
    written.push_back(fileRecord);
    TVFSEntry child = fileRecord;
    // Runs from the innermost new folder outwards, because a folder's list holds the finished
    // record of its child. With 2 new folders i is 1, then 0.
    for (std::size_t i = newFolders; i-- > 0;) {
      TVFSEntry& folder = folderRecords[i];
      folder.Name = folders[existingFolders + i];
      folder.Flags = kFlagDirectory;
      Buffer list;
      ByteWriter writer(list);
      EncodeRecord(writer, child);
      file_.WriteFile(folder, list.data(), list.size());
      written.push_back(folder);
      child = folder;
    }
    if (parent != -1) {
      upward = WriteUpward(parent, ListWith(parent, existing, child, false), written);
      // From here child is the record for the root slot: the topmost ancestor's, or without a
      // parent the outermost new folder or the file itself.
      child = upward.back();
    }
    // Once the root write has begun, the file may already refer to the new blocks, so a failure
    // from here on must not free them.
    committing = true;
    Commit(static_cast<std::uint32_t>(slot), &child);
  } catch (...) {
    if (!committing) GiveBack(written);  // nothing refers to them: free again
    throw;
  }

  // The file holds the new tree: the one in memory follows, and the blocks only the old one reached are
  // freed.
  std::vector<TVFSEntry> old;
  // The old records are saved as they are overwritten; they are the only remaining way to the old
  // lists' chains.
  SetRecords(parent, upward, old);
  if (existing != -1) {
    CollectChains(existing, old);
    Forget(existing);
  }
  std::int32_t position = parent;
  // Now from the outside in, since AddEntry needs the parent in place: each position becomes the
  // parent of the next, and the last pass, with i equal to newFolders, adds the file.
  for (std::size_t i = 0; i <= newFolders; ++i) {
    const TVFSEntry& record = i < newFolders ? folderRecords[i] : fileRecord;
    if (position == -1) {
      TVFSEntry& root = file_.Roots()[static_cast<std::size_t>(slot)];
      root = record;
      position = AddEntry(&root, nullptr, -1, slot);
    } else {
      position = AddEntry(nullptr, std::make_unique<TVFSEntry>(record), position, kNonRootSlot);
    }
  }
  GiveBack(old);
  GiveBack(pendingFree_);
  pendingFree_.clear();
  return position;
}

// A nested delete below the root touches memory only and relies on the caller to rewrite the
// parent's list. An entry in a root slot has no such list, so it is deleted in the file at once
// even when nested.
void TVFSTree::DeleteEntry(std::int32_t position, bool nested) {
  std::vector<TVFSEntry> old;
  CollectChains(position, old);
  const std::int32_t parent = At(position).Parent;
  if (nested && parent != -1) {
    // The caller rewrites the parent's list; until that change is made the
    // file's list still reaches these blocks, so they are freed only then.
    Forget(position);
    pendingFree_.insert(pendingFree_.end(), old.begin(), old.end());
    return;
  }
  file_.BeginChange();
  if (parent == -1) {
    // The file comes first here: if the write throws, the entry is still in memory.
    Commit(static_cast<std::uint32_t>(At(position).RootSlot), nullptr);
    Forget(position);
  } else {
    // Deleting needs free blocks too, as the lists above are written anew. This still counts the
    // entry to be deleted, so the demand is never too low, and a refusal comes before memory
    // changes.
    file_.RequireFreeBlocks(UpwardBlocks(parent, false));
    std::int32_t top = parent;
    while (At(top).Parent != -1) top = At(top).Parent;
    // RewriteList takes the children from memory, so the entry must be gone before it runs.
    Forget(position);
    try {
      RewriteList(parent, static_cast<std::uint32_t>(At(top).RootSlot), old);
    } catch (...) {
      file_.MarkUnsure();  // memory no longer holds the entry the file still has
      throw;
    }
  }
  GiveBack(old);
  GiveBack(pendingFree_);
  pendingFree_.clear();
}

// A path that is not there is passed over without an error.
void TVFSTree::DeletePath(const AnsiString& path, bool nested) {
  const std::int32_t position = FindPath(path);
  if (position != -1) DeleteEntry(position, nested);
}

// Holes are left out, so the list carries no trace of them and the children come back without gaps
// when it is next loaded.
Buffer TVFSTree::DirectoryList(std::int32_t position) const {
  Buffer list;
  ByteWriter writer(list);
  for (const std::int32_t child : At(position).Children)
    if (child != -1) EncodeRecord(writer, *At(child).Entry);
  return list;
}

// Carries a change already made in memory, such as nested deletes, into the file, and then frees
// the chains that were waiting for it. An entry in a root slot has no parent list, so nothing is
// done.
void TVFSTree::RewriteParentList(std::int32_t child) {
  const std::int32_t parent = At(child).Parent;
  if (parent == -1) return;
  file_.BeginChange();
  std::int32_t top = parent;
  while (At(top).Parent != -1) top = At(top).Parent;
  std::vector<TVFSEntry> old;
  RewriteList(parent, static_cast<std::uint32_t>(At(top).RootSlot), old);
  GiveBack(old);
  GiveBack(pendingFree_);
  pendingFree_.clear();
}

// Meant for entries in a root slot; any other entry has kNonRootSlot as its slot number.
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
    // Index is tested first because a freed node has no Entry to ask.
    if (node.Index == -1 || !node.Entry->IsFile()) continue;
    const TVFSEntry& e = *node.Entry;
    records.push_back({PathHash(node.FullPath), e.Flags, e.StoredSize, e.UnpackedSize, e.FirstBlock, 1});
  }
  return SortedIndex(records);
}

void TVFSTree::WriteHashIndex() { WriteIndexFile(HashIndexPath(file_.Path()), BuildHashIndex()); }

// If a list cannot be written, the new blocks are given back and the file keeps its old tree.
// Commit stands outside the try because after a failed root write the blocks may already be in
// use.
void TVFSTree::RewriteList(std::int32_t dir, std::uint32_t slot, std::vector<TVFSEntry>& old) {
  std::vector<TVFSEntry> written;
  std::vector<TVFSEntry> upward;
  try {
    upward = WriteUpward(dir, DirectoryList(dir), written);
  } catch (...) {
    GiveBack(written);
    throw;
  }
  Commit(slot, &upward.back());
  SetRecords(dir, upward, old);
}

}  // namespace qvp::vfs
