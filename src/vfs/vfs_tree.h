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
  // Reads every directory's list, breadth first, checking each chain.
  void LoadSubtrees();

  // Adds the content under the path (folders created on the way), or
  // replaces what is there, and everything below it. Raises VfsError, before
  // anything is written, when the archive has no room for it.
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
  // Blocks the entry and everything below it hold.
  std::int64_t SubtreeBlocks(std::int32_t position) const;

  TVFSFile& file_;
  std::vector<TTreeFileInfo> entries_;
  std::set<std::int32_t> freeNodes_;
  std::unordered_map<AnsiString, std::vector<std::int32_t>> byPath_;  // lower-cased full path
};

}  // namespace qvp::vfs
