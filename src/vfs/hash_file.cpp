/*
 * Builds, stores and searches the hash index that lies beside an archive. SortedIndex yields one
 * record per hash in ascending order, the order FindInIndex needs for its binary search. Load
 * fills records_ through DecodeIndex, and Save writes them back through WriteIndexFile, but only
 * after a successful Load.
 */
#include "vfs/hash_file.h"

#include <algorithm>

#include "platform/file.h"
#include "vfs/vfs_file.h"

namespace qvp::vfs {

std::vector<THashRecord> SortedIndex(const std::vector<THashRecord>& records) {
  std::vector<THashRecord> sorted = records;
  // The sort must be stable: among equal hashes the earliest input record has to come first, as
  // that is the one kept. Hashes 7, 3, 7 give 3 with Unique 1 and the first 7 with Unique 0.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const THashRecord& a, const THashRecord& b) { return a.Hash < b.Hash; });
  std::vector<THashRecord> index;
  index.reserve(sorted.size());
  for (const THashRecord& r : sorted) {
    if (!index.empty() && index.back().Hash == r.Hash) {
      index.back().Unique = 0;  // the first file with this hash keeps the record
      continue;
    }
    index.push_back(r);
    index.back().Unique = 1;
  }
  return index;
}

Buffer EncodeIndex(const std::vector<THashRecord>& records) {
  Buffer bytes;
  bytes.reserve(4 + records.size() * kIndexRecordSize);
  ByteWriter writer(bytes);
  writer.U32(static_cast<std::uint32_t>(records.size()));
  for (const THashRecord& r : records) EncodeHashRecord(writer, r);
  return bytes;
}

std::vector<THashRecord> DecodeIndex(const Buffer& bytes, const AnsiString& context) {
  try {
    ByteReader reader(bytes, context);
    const std::uint32_t count = reader.U32("the record count");
    // Checked before reserve, so a false count cannot demand a huge allocation; dividing avoids
    // the overflow a product could have. With 42 bytes left, at most 2 records pass.
    if (count > reader.Remaining() / kIndexRecordSize)
      throw VfsError(context + " announces " + std::to_string(count) + " records in " +
                     std::to_string(reader.Remaining()) + " bytes");
    std::vector<THashRecord> records;
    records.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) records.push_back(DecodeHashRecord(reader));
    return records;
  } catch (const FormatError& e) {
    throw VfsError(e.what());
  }
}

const THashRecord* FindInIndex(const std::vector<THashRecord>& index, const AnsiString& fullPath) {
  const std::uint32_t hash = PathHash(fullPath);
  const auto it = std::lower_bound(index.begin(), index.end(), hash,
                                   [](const THashRecord& r, std::uint32_t h) { return r.Hash < h; });
  // Only hashes are compared, so different paths with the same hash get the same record; its
  // Unique field tells of that. The pointer lasts only while the vector is unchanged.
  return it != index.end() && it->Hash == hash ? &*it : nullptr;
}

void TVFSHashFile::Load() {
  Clear();
  // Reset first and set again only at the end, so a missing or unreadable index leaves no records
  // and Save does nothing.
  loaded_ = false;
  const AnsiString path = HashIndexPath(file_.Path());
  if (!platform::FileExists(path)) return;
  auto file = platform::File::Open(path, platform::FileAccess::Read, platform::FileShare::Shared,
                                   platform::FileCreation::OpenExisting);
  if (!file) throw VfsError("The hash index " + path + " cannot be opened");
  const std::int64_t length = file->Length();
  if (length < 0 || length > 64ll * 1024 * 1024)
    throw VfsError("The hash index " + path + " has no usable size");
  Buffer bytes(static_cast<std::size_t>(length));
  if (file->Read(bytes.data(), bytes.size()) != bytes.size())
    throw VfsError("The hash index " + path + " cannot be read whole");
  records_ = DecodeIndex(bytes, "The hash index " + path);
  loaded_ = true;
}

void TVFSHashFile::Save() {
  if (!loaded_) return;
  WriteIndexFile(HashIndexPath(file_.Path()), records_);
}

void WriteIndexFile(const AnsiString& path, const std::vector<THashRecord>& records) {
  // The old index goes before the check for an empty list, so saving no records leaves no index
  // file.
  if (!platform::RemoveFileOrLink(path)) throw VfsError("The hash index " + path + " cannot be replaced");
  if (records.empty()) return;
  // Written whole under another name first: a run that dies while writing leaves no index, never half of one.
  const AnsiString temporary = path + ".qvp-new";
  const Buffer bytes = EncodeIndex(records);
  // A leftover temporary file must go first, since CreateNew fails on an existing one.
  if (!platform::RemoveFileOrLink(temporary) ||
      !platform::WriteWholeFile(temporary, bytes.data(), bytes.size(), platform::FileCreation::CreateNew))
    throw VfsError("The hash index " + path + " cannot be written");
  if (!platform::MoveFileTo(temporary, path)) {
    platform::RemoveFile(temporary);
    throw VfsError("The hash index " + path + " cannot be written");
  }
}

void TVFSHashFile::Clear() { records_.clear(); }

}  // namespace qvp::vfs
