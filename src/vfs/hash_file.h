#pragma once
// The ".ht" hash index beside an archive: a count, then 21-byte records
// sorted by unsigned path hash, one per distinct hash.
#include <vector>

#include "base/types.h"
#include "vfs/format.h"

namespace qvp::vfs {

class TVFSFile;

class TVFSHashFile {
 public:
  explicit TVFSHashFile(TVFSFile& file) : file_(file) {}

  // Reads the index when there is one (VfsError when it is cut short).
  void Load();
  // Writes the index back, only when it was loaded; none when it holds no records.
  void Save();
  void Clear();

  bool Loaded() const { return loaded_; }
  std::vector<THashRecord>& Records() { return records_; }
  const std::vector<THashRecord>& Records() const { return records_; }

 private:
  TVFSFile& file_;
  bool loaded_ = false;
  std::vector<THashRecord> records_;
};

// The index of a list of records in the order given: sorted by unsigned
// hash; of several with one hash only the first stays, marked not unique.
std::vector<THashRecord> SortedIndex(const std::vector<THashRecord>& records);
Buffer EncodeIndex(const std::vector<THashRecord>& records);
// Replaces the index file at path with these records (none: no file).
void WriteIndexFile(const AnsiString& path, const std::vector<THashRecord>& records);
// VfsError when the bytes do not hold the count of records they announce.
std::vector<THashRecord> DecodeIndex(const Buffer& bytes, const AnsiString& context);
// The record for a full path inside the archive, or nullptr.
const THashRecord* FindInIndex(const std::vector<THashRecord>& index, const AnsiString& fullPath);

}  // namespace qvp::vfs
