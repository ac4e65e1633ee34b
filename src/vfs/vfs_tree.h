#pragma once
// The directory tree of an open VFS archive, kept as an array of entries
// with a map from lower-cased full path to position beside it. Positions
// stay valid while the archive is open; freed ones are reused.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "base/types.h"
#include "vfs/format.h"

namespace qvp::vfs {

class TVFSFile;

// The full path StoreFile gives a path: folder names and the file name cut
// to 65 characters, and no folder at all for a path without a dot.
AnsiString StoredPath(const AnsiString& path);
// The lower-cased folders a stored path lies in, outermost first.
std::vector<AnsiString> FolderKeys(const AnsiString& storedPath);

constexpr std::int32_t kNonRootSlot = 255;

struct TTreeFileInfo {
  std::int32_t Index = -1;  // own position; -1 marks a free array slot
  AnsiString FullPath;      // folder names joined by backslashes
  TVFSEntry* Entry = nullptr;
  std::unique_ptr<TVFSEntry> Owned;    // records below the root; root records live in the file's array
  std::vector<std::int32_t> Children;  // -1 marks an empty slot
  std::int32_t Parent = -1;            // -1 for an entry in a root slot
  std::int32_t RootSlot = kNonRootSlot;
};

class TVFSTree {
 public:
  explicit TVFSTree(TVFSFile& file) : file_(file) {}

  void Clear();
  // Adds an entry for a root slot (parent -1) or below a directory.
  std::int32_t AddEntry(TVFSEntry* entry, std::unique_ptr<TVFSEntry> owned, std::int32_t parent,
                        std::int32_t rootSlot);
  // Reads every directory's list, breadth first, checking each chain;
  // returns, per block, whether a chain reaches it.
  std::vector<bool> LoadSubtrees();

  // Adds the content under the path (folders created on the way), or
  // replaces what is there, and everything below it. Raises VfsError, before
  // anything is written, when the archive has no room for it, the path is
  // too long to be read back, or another path of this opening is stored
  // under the same name. The change is made by one write of a root slot:
  // new content and lists go to free blocks first, the old ones are freed
  // after, so an update stopped at any write leaves the old tree or the new.
  std::int32_t StoreFile(const AnsiString& path, const std::uint8_t* data, std::size_t length);
  std::int32_t CreateNewFileDir(std::int32_t parent, const AnsiString& name, std::uint32_t date,
                                std::int32_t unpackedSize, std::int32_t storedSize, std::int32_t firstBlock,
                                bool writeNow, std::uint32_t flags);
  // Level-9 zlib pieces of kPieceSize bytes, each after its 32-bit length;
  // nothing when that is longer than the content.
  std::optional<Buffer> InternalCompressFile(const std::uint8_t* data, std::size_t length) const;
  void DeleteEntry(std::int32_t position, bool nested);
  void DeletePath(const AnsiString& path, bool nested);
  std::int32_t FindPath(const AnsiString& path) const;
  std::int32_t FindChild(std::int32_t parent, const AnsiString& name) const;
  void RewriteParentList(std::int32_t child);
  void WriteRootRecord(std::int32_t position);
  std::int32_t FileCount() const;
  // The index records of the live files, sorted and marked.
  std::vector<THashRecord> BuildHashIndex() const;
  void WriteHashIndex();

  const std::vector<TTreeFileInfo>& Entries() const { return entries_; }
  bool Live(std::int32_t position) const;
  const TTreeFileInfo& At(std::int32_t position) const {
    return entries_[static_cast<std::size_t>(position)];
  }
  // A directory's list as stored: its live children's records in order.
  Buffer DirectoryList(std::int32_t position) const;

 private:
  TTreeFileInfo& Node(std::int32_t position) { return entries_[static_cast<std::size_t>(position)]; }
  void FreeNode(std::int32_t position);
  void Unlink(std::int32_t position);
  // Lowest free root slot an 8-bit slot number can address, or -1.
  std::int32_t FreeRootSlot() const;
  // The records of the entry and everything below it.
  void CollectChains(std::int32_t position, std::vector<TVFSEntry>& records) const;
  // dir's list with record put in: in place of the child replaced (inPlace),
  // or in the first empty slot once replaced (if any) has left it.
  Buffer ListWith(std::int32_t dir, std::int32_t replaced, const TVFSEntry& record, bool inPlace) const;
  // Blocks the lists from dir up to the root take when written anew (dir's one record longer when grows).
  std::int64_t UpwardBlocks(std::int32_t dir, bool grows) const;
  // Writes list as dir's new list and each ancestor's list with the changed
  // record, each into new blocks; nothing in memory changes. Returns the new
  // records from dir upwards and adds each written one to written.
  std::vector<TVFSEntry> WriteUpward(std::int32_t dir, Buffer list, std::vector<TVFSEntry>& written);
  // Writes the root slot (none: zeros), the one write that makes a change.
  void Commit(std::uint32_t slot, const TVFSEntry* record);
  // Writes dir's list as memory holds it, and the lists above it, anew; old records go to old.
  void RewriteList(std::int32_t dir, std::uint32_t slot, std::vector<TVFSEntry>& old);
  // Frees the chains of records nothing reaches any more; a failed write leaves them for the next opening.
  void GiveBack(const std::vector<TVFSEntry>& records);
  // Puts the new records of dir and its ancestors in place; the old ones go to old.
  void SetRecords(std::int32_t dir, const std::vector<TVFSEntry>& records, std::vector<TVFSEntry>& old);
  // Drops the entry and everything below it from memory only.
  void Forget(std::int32_t position);

  TVFSFile& file_;
  std::vector<TTreeFileInfo> entries_;
  std::set<std::int32_t> freeNodes_;
  std::unordered_map<AnsiString, std::vector<std::int32_t>> byPath_;  // lower-cased full path
  // Stored path (lower-cased) -> the path given, for what this opening stored.
  std::unordered_map<AnsiString, AnsiString> storedThisOpening_;
  // Lower-cased folder -> a path stored in it, for what this opening stored.
  std::unordered_map<AnsiString, AnsiString> foldersThisOpening_;
  // Chains of entries deleted as nested, freed once the caller's change is made.
  std::vector<TVFSEntry> pendingFree_;
};

}  // namespace qvp::vfs
