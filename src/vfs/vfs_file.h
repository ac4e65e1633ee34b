#pragma once
// A VFS archive: a small file system in one file. A header, a table that
// chains fixed-size blocks (like a file allocation table), a fixed number of
// root directory slots, then the blocks. Every change of a content, a
// directory list or a root slot is written at once; Save adds the header,
// the MD5 digest of everything after the first 44 bytes and the hash index.
//
// An archive is read whole and checked before anything is written: a short
// read, a chain that leaves the table, loops or shares a block, or a
// directory list that is not a whole number of records raises VfsError.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/types.h"
#include "platform/file.h"
#include "vfs/file_buffer.h"
#include "vfs/format.h"
#include "vfs/hash_file.h"
#include "vfs/vfs_tree.h"

namespace qvp::vfs {

class TVFSFile {
 public:
  using Progress = std::function<void(std::int64_t position, std::int64_t total)>;

  TVFSFile();
  ~TVFSFile();
  TVFSFile(const TVFSFile&) = delete;
  TVFSFile& operator=(const TVFSFile&) = delete;

  // Opens for update: header, block table and root directory, then the whole
  // tree (tree mode) or the hash index. VfsError when it cannot be read whole.
  void Open(const AnsiString& path, bool treeMode, const Progress& progress = {});
  // The same without write access, for looking into an archive.
  void OpenForReading(const AnsiString& path, bool treeMode);

  // A chain's content; nothing when the record stores no bytes.
  std::optional<TVFSFileBuffer> ReadContent(const TVFSEntry& entry);
  // Writes the content (none and length 0: one block of zeros) into a new
  // chain of the lowest free blocks; sets FirstBlock, StoredSize and FileDate.
  void WriteFile(TVFSEntry& entry, const std::uint8_t* data, std::size_t length);
  // Writes a content of unchanged block count into the entry's own chain.
  void RewriteContent(TVFSEntry& entry, const std::uint8_t* data, std::size_t length);
  // Frees every block of the entry's chain (their data stays as it was);
  // free in memory even when writing the table fails.
  void FreeChain(const TVFSEntry& entry);
  // The lowest free block (0-based), the second lowest with skipFirst, or -1.
  std::int32_t FindFreeBlock(bool skipFirst) const;
  void WriteRootRecord(std::uint32_t slot, const TVFSEntry& entry);
  void ZeroRootRecord(std::uint32_t slot);
  void Save(bool zeroDigest);
  void Close();

  // Blocks a content of length bytes takes (at least one).
  std::int64_t BlocksFor(std::uint64_t length) const;
  std::int64_t FreeBlockCount() const { return freeBlocks_; }
  // Raises "archive full" when fewer than needed blocks are free.
  void RequireFreeBlocks(std::int64_t needed) const;
  // The blocks (0-based) of an entry's chain, in order.
  std::vector<std::int32_t> Chain(const TVFSEntry& entry) const;
  // MD5 of the file from offset 44 to its end; nothing when the service is missing.
  std::optional<Md5Value> ComputeDigest();

  // Called before the first write of every change: the first time in an
  // opening it removes the hash index, which from then on could lead a
  // reader into blocks the change frees (Save writes it anew). Raises
  // VfsError, before anything is written, when the archive cannot take a
  // change: the index cannot be removed, or an earlier change ended unsure.
  void BeginChange();
  // A write failed where it may have landed in part: memory no longer knows
  // what the file holds. Nothing more is written in this opening; the next
  // opening reads the file as it is.
  void MarkUnsure() { unsure_ = true; }

  bool IsOpen() const { return file_.has_value(); }
  // A change was begun in this opening (see BeginChange), or the opening
  // itself freed blocks nothing reached: the header must then be written.
  bool Changed() const { return changed_ || freedOnOpening_; }
  bool ReadError() const { return readError_; }
  bool TreeMode() const { return treeMode_; }
  const AnsiString& Path() const { return path_; }
  TVFSHeader& Header() { return header_; }
  const TVFSHeader& Header() const { return header_; }
  std::vector<TVFSEntry>& Roots() { return roots_; }
  const std::vector<TBlockEntry>& BlockTable() const { return table_; }
  std::uint64_t TableStart() const { return tableStart_; }
  std::uint64_t RootStart() const { return rootStart_; }
  std::uint64_t DataStart() const { return dataStart_; }
  TVFSTree& Tree() { return *tree_; }
  const TVFSTree& Tree() const { return *tree_; }
  TVFSHashFile& HashFile() { return *hashFile_; }

 private:
  void OpenWith(const AnsiString& path, bool treeMode, bool writable, const Progress& progress);
  void ReadExactly(std::uint64_t offset, void* data, std::size_t size, const char* what);
  void WriteAt(std::uint64_t offset, const void* data, std::size_t size);
  std::uint64_t BlockOffset(std::int32_t block) const;
  // Writes the table entries of these blocks (ascending), nearby ones in one write.
  void WriteTableEntries(const std::vector<std::int32_t>& blocks);
  // Writes length bytes of data over the chain's blocks, the rest of the last block zero.
  void WriteBlocks(const std::vector<std::int32_t>& chain, const std::uint8_t* data, std::size_t length);
  [[noreturn]] void Refuse(const std::string& why) const;
  void ReleaseBlocks(const std::vector<std::int32_t>& chain);
  // Frees the blocks in use that no chain reaches.
  void TakeBackUnreached(const std::vector<bool>& reached);

  std::optional<platform::File> file_;
  bool readError_ = false;
  std::uint64_t bytesRead_ = 0;
  std::uint64_t tableStart_ = 0;
  std::uint64_t rootStart_ = 0;
  std::uint64_t dataStart_ = 0;
  AnsiString path_;
  TVFSHeader header_;
  std::vector<TVFSEntry> roots_;
  std::vector<TBlockEntry> table_;
  std::unique_ptr<TVFSTree> tree_;
  std::unique_ptr<TVFSHashFile> hashFile_;
  bool treeMode_ = false;
  bool opening_ = false;
  bool changed_ = false;
  bool freedOnOpening_ = false;  // the table in the file was changed, the header not yet
  bool unsure_ = false;
  // The next free block at or after a block (0-based), or -1.
  std::int32_t NextFree(std::int32_t from) const;
  void MarkFree(std::int32_t block, bool free);

  // One bit per block, set when it is free, so that a search skips 64 used blocks at a step.
  std::vector<std::uint64_t> freeBits_;
  // Every block below the cursor is in use, so a search for a free one starts there.
  std::int32_t freeCursor_ = 0;
  std::int64_t freeBlocks_ = 0;
};

}  // namespace qvp::vfs
