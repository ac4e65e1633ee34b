/*
 * Two writers append packed content to the end of an open file, remember where it went in
 * in-memory records, and finish by writing those records out as a directory. The block writer
 * takes blocks first, then places entries in them by block index; its directory holds block
 * records, entry records and CRCs, and its last step also fills in the headers of the data files.
 * The entry writer keeps one stored run per entry, with its position in the entry's own record. In
 * both, the directory describes only what was recorded before it, so it has to be written after
 * the content and before closing.
 */
#include "archive/block_writer.h"

#include <algorithm>
#include <climits>

#include "archive/crc32.h"
#include "archive/pak_format.h"
#include "archive/record_string.h"
#include "base/endian.h"
#include "base/errors.h"
#include "base/sha256.h"

namespace qvp::archive {

using platform::File;
using platform::FileAccess;
using platform::FileCreation;
using platform::FileShare;

BlockArchiveWriter::BlockArchiveWriter(const AnsiString& fileName, bool createNew) {
  file_ = File::Open(fileName, FileAccess::ReadWrite, FileShare::Exclusive,
                     createNew ? FileCreation::CreateAlways : FileCreation::OpenExisting);
  if (!file_) throw IoError("Cannot open the file to write an archive", fileName);
  const std::int64_t length = file_->SeekEnd();
  // ArchiveStart is the length found here: 0 for a file just created, otherwise the size of what
  // the archive is appended to.
  if (length < 0 || length > INT32_MAX) throw IoError("Cannot append an archive to the file", fileName);
  header_.ArchiveStart = static_cast<std::uint32_t>(length);
}

int BlockArchiveWriter::AddEntry(const AnsiString& name, std::uint16_t group) {
  entries_.push_back(NewPakEntry(name, group, entries_.size()));
  return static_cast<int>(entries_.size() - 1);
}

// WriteBlock splits only while dataFilePath_ is set, so without this call all blocks go to the
// setup's file whatever its size. Blocks already written are not moved.
void BlockArchiveWriter::SplitAt(std::uint64_t limit, std::uint64_t reserved,
                                 std::function<AnsiString(unsigned)> dataFilePath) {
  limit_ = limit;
  reserved_ = reserved;
  dataFilePath_ = std::move(dataFilePath);
}

// Counts the entries added so far, so an entry added later makes an earlier result too low.
std::uint64_t BlockArchiveWriter::TableBound(std::size_t blockCount, std::uint64_t storedBytes) const {
  // Raw, since a packed table is kept only when smaller: the counts, the
  // records with their hashes, their check, the region's form, length and
  // CRCs, and the header.
  const std::uint64_t pieces = storedBytes / kHashPiece + blockCount;
  // The first 4 is the block count, the 4 beside each record is its CRC, 32 is one SHA-256, and
  // the last 4 is the CRC that closes the check.
  std::uint64_t bound = 4 + kDataFileSectionSize + blockCount * (kBlockRecordSizeV8 + 4) + pieces * 32 + 4;
  for (const TPakFile& entry : entries_) bound += kBlockEntryFixedSize + entry.Name.size() + 4;
  return bound + 1 + 4 + 8 + kPakHeaderSize;
}

// Only the last data file is tried; earlier ones are not gone back to even if they have room. The
// pointer leads into dataFiles_, so it holds only until another file is added.
platform::File* BlockArchiveWriter::DataFileFor(std::uint64_t size) {
  if (!dataFiles_.empty()) {
    File& last = dataFiles_.back();
    const std::int64_t end = last.SeekEnd();
    if (end < 0) return nullptr;
    if (static_cast<std::uint64_t>(end) + size <= limit_) return &last;
  }
  // The new file's header counts against the limit too, so a block that cannot fit even in a fresh
  // file is refused before any file is created.
  if (dataFiles_.size() >= kMaxDataFiles || kDataFileHeaderSize + size > limit_) return nullptr;
  const AnsiString path = dataFilePath_(static_cast<unsigned>(dataFiles_.size() + 1));
  std::optional<File> file =
      File::Open(path, FileAccess::ReadWrite, FileShare::Exclusive, FileCreation::CreateAlways);
  if (!file) return nullptr;
  // Its header is written once the table gives the setup's identity.
  const std::uint8_t placeholder[kDataFileHeaderSize] = {};
  // Takes the header's room now, so that block offsets count from the file's start and
  // WriteDirectory can overwrite these bytes in place.
  if (file->Write(placeholder, sizeof placeholder) != sizeof placeholder) return nullptr;
  dataFiles_.push_back(std::move(*file));
  return &dataFiles_.back();
}

std::optional<std::uint32_t> BlockArchiveWriter::WriteBlock(const PackedBlock& block, bool inSetup) {
  // Stopping short of kNoBlock keeps that value from ever being the index of a real block.
  if (!file_ || block.Stored.empty() || blocks_.size() >= kNoBlock - 1) return std::nullopt;
  File* target = &*file_;
  const std::uint64_t size = block.Stored.size();
  if (!inSetup && dataFilePath_) {
    const std::int64_t setupEnd = file_->SeekEnd();
    if (setupEnd < 0) return std::nullopt;
    // Once a data file exists, the size no longer matters. With limit 1000, reserved 100 and the
    // setup at 850, a block of 60 makes 1010 and opens data file 1; a following block of 10 goes
    // there too, though it would have fitted.
    if (!dataFiles_.empty() || static_cast<std::uint64_t>(setupEnd) + size + reserved_ > limit_) {
      target = DataFileFor(size);
      if (!target) return std::nullopt;
    }
  }
  const std::int64_t end = target->SeekEnd();
  // The record is added only after a full write. After a short one the block gets no index, and
  // the next block takes its offset from the file's end as it then is.
  if (end < 0 || target->Write(block.Stored.data(), size) != size) return std::nullopt;
  TPakBlock record;
  record.Method = block.Method;
  // 0 means the setup's file; data files count from 1. The target is the last of them, so the
  // vector's size is its number.
  record.DataFile = target == &*file_ ? 0 : static_cast<std::uint16_t>(dataFiles_.size());
  record.Offset = static_cast<std::uint64_t>(end);
  record.StoredSize = static_cast<std::uint32_t>(block.Stored.size());
  record.OrigSize = block.OrigSize;
  record.CRC = block.CRC;
  record.PieceHashes = block.PieceHashes.empty() ? HashPiecesOf(block.Stored) : block.PieceHashes;
  blocks_.push_back(record);
  return static_cast<std::uint32_t>(blocks_.size() - 1);
}

// An index out of range is ignored. The entry's position is given by Block and BlockOffset alone,
// so CompSize and Offset are zeroed; an empty entry gets kNoBlock whatever block was passed.
void BlockArchiveWriter::PlaceEntry(int index, std::uint32_t block, std::uint32_t blockOffset,
                                    std::uint64_t size, std::uint32_t contentCrc) {
  if (index < 0 || static_cast<std::size_t>(index) >= entries_.size()) return;
  TPakFile& entry = entries_[static_cast<std::size_t>(index)];
  entry.Block = size == 0 ? kNoBlock : block;
  entry.BlockOffset = size == 0 ? 0 : blockOffset;
  entry.OrigSize = size;
  entry.CRC = size == 0 ? 0 : contentCrc;
  entry.CompSize = 0;
  entry.Offset = 0;
}

// Drops the data files as well, so DataFileCount gives 0 from here on and has to be asked before.
void BlockArchiveWriter::Close() {
  file_.reset();
  dataFiles_.clear();
}

// The table is laid out as block count, data file section, block records, entry records, then one
// CRC per record in the same order and a closing CRC. The data files' headers are written on the
// way, before the table itself, so a failure later on leaves them already filled in.
bool BlockArchiveWriter::WriteDirectory() {
  if (!file_) return false;
  const std::uint16_t version = kPakVersionHashed;
  Buffer records;
  ByteWriter recordWriter(records);
  Buffer check;
  ByteWriter checkWriter(check);
  for (const TPakBlock& block : blocks_) {
    const std::size_t start = records.size();
    EncodeBlockRecord(recordWriter, block, version);
    checkWriter.U32(Crc32Of(records.data() + start, records.size() - start));
  }
  for (const TPakFile& entry : entries_) {
    const std::size_t start = records.size();
    EncodeBlockEntryRecord(recordWriter, entry);
    checkWriter.U32(Crc32Of(records.data() + start, records.size() - start));
  }
  Buffer table;
  ByteWriter writer(table);
  writer.U32(static_cast<std::uint32_t>(blocks_.size()));
  {
    // The identity comes from every record, every block's hash among them: a
    // data file of any other build is told apart.
    const Sha256Digest digest = Sha256(records.data(), records.size());
    TDataFileHeader header;
    // The identity is the leading part of the digest, as much as the header field holds. It goes
    // both into the table and into each data file's header, which ties the two together.
    std::copy_n(digest.begin(), header.Identity.size(), header.Identity.begin());
    writer.U16(static_cast<std::uint16_t>(dataFiles_.size()));
    writer.Bytes(header.Identity.data(), header.Identity.size());
    for (std::size_t n = 0; n < dataFiles_.size(); ++n) {
      // The length includes the header, whose room was taken when the file was opened.
      const std::int64_t length = dataFiles_[n].SeekEnd();
      if (length < 0) return false;
      header.Number = static_cast<std::uint16_t>(n + 1);
      header.Length = static_cast<std::uint64_t>(length);
      Buffer raw;
      ByteWriter rawWriter(raw);
      EncodeDataFileHeader(rawWriter, header);
      if (!dataFiles_[n].Seek(0) || dataFiles_[n].Write(raw.data(), raw.size()) != raw.size()) return false;
    }
  }
  // Taken while table holds only the block count and the data file section: the closing CRC covers
  // those and the record CRCs. The records are appended after it, being covered by their own CRCs.
  Crc32 checkCrc;
  checkCrc.Update(table.data(), table.size());
  checkCrc.Update(check.data(), check.size());
  checkWriter.U32(checkCrc.Value());
  table.insert(table.end(), records.begin(), records.end());
  table.insert(table.end(), check.begin(), check.end());

  // The region: the table's form, the table (packed when a packer is set and that is smaller), the header's
  // CRC and the CRC of that.
  Buffer region;
  ByteWriter regionWriter(region);
  std::optional<Buffer> packed = tablePacker_ ? tablePacker_(table) : std::nullopt;
  // Appended with insert: GCC 12 at -O2 takes the size of a byte-wise copy here for any size at all.
  const bool usePacked = packed && packed->size() + 4 < table.size();
  regionWriter.U8(usePacked ? kTableLzma : kTableRaw);
  if (usePacked) regionWriter.U32(static_cast<std::uint32_t>(table.size()));
  const Buffer& stored = usePacked ? *packed : table;
  region.insert(region.end(), stored.begin(), stored.end());
  // The 8 are the two CRCs still to be added. The sum has to be known first, because the header
  // stores it and the first of those CRCs covers the header.
  const std::uint64_t length = region.size() + 8;
  if (length > INT32_MAX) return false;
  SetPakId(header_);
  header_.Version = version;
  header_.FileCount = static_cast<std::uint16_t>(entries_.size());
  // In this form TableOffset holds the region's length, not a position in the file.
  header_.TableOffset = static_cast<std::int32_t>(length);
  Buffer header;
  ByteWriter headerWriter(header);
  EncodePakHeader(headerWriter, header_);
  regionWriter.U32(Crc32Of(header.data(), header.size()));
  // Covers the 4 bytes just appended, the header's CRC.
  regionWriter.U32(Crc32Of(region.data() + region.size() - 4, 4));
  regionWriter.Bytes(header.data(), header.size());
  return file_->SeekEnd() >= 0 && file_->Write(region.data(), region.size()) == region.size();
}

// The last piece may be short: two and a half pieces of bytes give three hashes, and an empty
// buffer gives none.
std::vector<Sha256Digest> HashPiecesOf(const Buffer& stored) {
  std::vector<Sha256Digest> pieces;
  for (std::size_t at = 0; at < stored.size(); at += kHashPiece)
    pieces.push_back(Sha256(stored.data() + at, std::min(kHashPiece, stored.size() - at)));
  return pieces;
}

TPakFile NewPakEntry(const AnsiString& name, std::uint16_t group, std::size_t count) {
  // count is the table's size before the new entry, so the entry that would exceed the limit is
  // the one refused. This also keeps the count within the header's 16-bit FileCount.
  if (count >= kMaxPakEntries)
    throw FormatError("A setup archive holds at most 65535 entries; cannot add " + name);
  if (name.size() > kMaxRecordString) throw FormatError("Entry name too long: " + name.substr(0, 40) + "...");
  TPakFile entry;
  entry.Name = name;
  entry.Group = group;
  return entry;
}

EntryArchiveWriter::EntryArchiveWriter(const AnsiString& fileName, bool createNew) {
  if (createNew) {
    file_ = File::Open(fileName, FileAccess::ReadWrite, FileShare::Exclusive, FileCreation::CreateAlways);
    if (!file_) throw IoError("Cannot create the archive", fileName);
    return;
  }
  file_ = File::Open(fileName, FileAccess::ReadWrite, FileShare::Exclusive, FileCreation::OpenExisting);
  if (!file_) throw IoError("Cannot open the file to append an archive", fileName);
  const std::int64_t length = file_->SeekEnd();
  // Entry offsets are signed 32-bit positions from the file's start, so what is already there uses
  // up part of that range.
  if (length < 0 || length > INT32_MAX) throw IoError("Cannot append an archive to the file", fileName);
  header_.ArchiveStart = static_cast<std::uint32_t>(length);
}

const TPakFile* EntryArchiveWriter::Entry(int index) const {
  if (index < 0 || index >= FileCount()) return nullptr;
  return &entries_[static_cast<std::size_t>(index)];
}

// The pointer leads into entries_ and does not outlast the next AddEntry, which may move the
// records.
TPakFile* EntryArchiveWriter::Record(int index) {
  if (index < 0 || index >= FileCount()) return nullptr;
  return &entries_[static_cast<std::size_t>(index)];
}

int EntryArchiveWriter::AddEntry(const AnsiString& name, const AnsiString& sourceFile, std::uint16_t group) {
  TPakFile entry = NewPakEntry(name, group, entries_.size());
  entry.SourceFile = sourceFile;
  entries_.push_back(std::move(entry));
  return FileCount() - 1;
}

// The record is updated even when the content gives nothing to store, so an empty result does not
// mean an untouched record.
std::optional<Buffer> EntryArchiveWriter::PackEntry(int index, const std::uint8_t* data, std::size_t size) {
  TPakFile* entry = Record(index);
  if (!entry) return std::nullopt;
  PackedEntry packed = PackContent(data, size);
  entry->OrigSize = packed.OrigSize;
  entry->CompSize = packed.CompSize;
  entry->CRC = packed.CRC;
  if (packed.Stored.empty()) return std::nullopt;
  return std::move(packed.Stored);
}

std::optional<Buffer> EntryArchiveWriter::PackSourceFile(int index) {
  TPakFile* entry = Record(index);
  if (!entry) return std::nullopt;
  std::uint32_t size = 0;
  std::optional<Buffer> data = LoadWholeFile(entry->SourceFile, size);
  if (!data) return std::nullopt;
  // Content from this size on is stored as it is: CompSize is 0 and the CRC is that of the content
  // itself. Smaller content goes through PackEntry.
  if (size >= LargeEntryLimit) {
    entry->OrigSize = size;
    entry->CompSize = 0;
    entry->CRC = Crc32Of(data->data(), size);
    return data;
  }
  return PackEntry(index, data->data(), data->size());
}

bool EntryArchiveWriter::AppendStored(TPakFile& entry, const Buffer& stored) {
  // A closed archive counts as a failed seek, so both end in the same refusal, as does a run that
  // would end past INT32_MAX.
  const std::int64_t end = file_ ? file_->SeekEnd() : -1;
  if (end < 0 || end + static_cast<std::int64_t>(stored.size()) > INT32_MAX) return false;
  entry.Offset = static_cast<std::int32_t>(end);
  return file_->Write(stored.data(), stored.size()) == stored.size();
}

bool EntryArchiveWriter::WriteEntry(int index, const std::uint8_t* data, std::size_t size) {
  std::optional<Buffer> stored = PackEntry(index, data, size);
  // PackEntry gives a result only for a valid index, so Record is not null here.
  return stored && AppendStored(*Record(index), *stored);
}

bool EntryArchiveWriter::WritePackedEntry(int index, const PackedEntry& packed) {
  TPakFile* entry = Record(index);
  if (!entry) return false;
  entry->OrigSize = packed.OrigSize;
  entry->CompSize = packed.CompSize;
  entry->CRC = packed.CRC;
  return !packed.Stored.empty() && AppendStored(*entry, packed.Stored);
}

// The bytes go straight to the archive in chunks, from the position SeekEnd left, so read must not
// move the archive's file position. A short read or write returns false with the bytes so far
// already appended and the CRC not set.
bool EntryArchiveWriter::WriteRawEntry(int index, std::uint32_t size,
                                       const std::function<std::size_t(std::uint8_t*, std::size_t)>& read) {
  TPakFile* entry = Record(index);
  if (!entry || size == 0) return false;
  const std::int64_t end = file_ ? file_->SeekEnd() : -1;
  if (end < 0 || end + static_cast<std::int64_t>(size) > INT32_MAX) return false;
  entry->OrigSize = size;
  entry->CompSize = 0;
  entry->Offset = static_cast<std::int32_t>(end);
  Buffer chunk(std::min<std::size_t>(size, kStreamChunk));
  Crc32 crc;
  for (std::uint32_t left = size; left > 0;) {
    // The last round takes what is left: a size of two and a half chunks is read in three rounds.
    const std::size_t n = std::min<std::size_t>(left, chunk.size());
    if (read(chunk.data(), n) != n || file_->Write(chunk.data(), n) != n) return false;
    crc.Update(chunk.data(), n);
    left -= static_cast<std::uint32_t>(n);
  }
  entry->CRC = crc.Value();
  return true;
}

// A source that cannot be opened or is too large raises IoError; a bad index or a failed write
// returns false.
bool EntryArchiveWriter::WriteEntryFromFile(int index) {
  TPakFile* entry = Record(index);
  if (!entry) return false;
  // Large sources are streamed: they are stored as they are and never held in memory.
  auto source =
      File::Open(entry->SourceFile, FileAccess::Read, FileShare::Shared, FileCreation::OpenExisting);
  if (!source) throw IoError("Cannot open file", entry->SourceFile);
  const std::int64_t length = source->Length();
  if (length > UINT32_MAX) throw IoError("File too large for a setup archive", entry->SourceFile);
  if (length >= static_cast<std::int64_t>(LargeEntryLimit))
    return WriteRawEntry(index, static_cast<std::uint32_t>(length),
                         [&](std::uint8_t* data, std::size_t n) { return source->Read(data, n); });
  // Closed first because PackSourceFile loads the file again by its path.
  source.reset();
  std::optional<Buffer> stored = PackSourceFile(index);
  return stored && AppendStored(*entry, *stored);
}

// What is appended is the check, the entry records, one more record that locates the check, and
// the header.
bool EntryArchiveWriter::WriteDirectory() {
  if (!file_) return false;
  Buffer table;
  ByteWriter writer(table);
  std::vector<std::uint32_t> recordCrcs;
  recordCrcs.reserve(entries_.size());
  for (const TPakFile& entry : entries_) {
    const std::size_t start = table.size();
    EncodePakRecord(writer, entry);
    recordCrcs.push_back(Crc32Of(table.data() + start, table.size() - start));
  }
  // The check is stored raw, so that its length, and with it the table's place, is known before it is made.
  const std::int64_t end = file_->SeekEnd();
  // One CRC for each entry and one for the header: three entries make 4 * (3 + 1) = 16 bytes.
  const std::uint32_t checkSize = static_cast<std::uint32_t>(4 * (entries_.size() + 1));
  if (end < 0 || end + checkSize > INT32_MAX) return false;
  SetPakId(header_);
  header_.Version = kPakVersionChecked;
  // The check's own record, added to the table below, is not counted here.
  header_.FileCount = static_cast<std::uint16_t>(entries_.size());
  header_.TableOffset = static_cast<std::int32_t>(end + checkSize);
  Buffer header;
  ByteWriter headerWriter(header);
  EncodePakHeader(headerWriter, header_);

  const Buffer check =
      Encoded(EncodeTableCheck, TableCheck{recordCrcs, Crc32Of(header.data(), header.size())});
  // The CRCs form a chain: the check covers the entry records and the header, and this record
  // carries the check's CRC. It is added after recordCrcs is filled, since the check cannot hold a
  // CRC of the record that describes it.
  EncodePakRecord(writer, TableCheckRecord(entries_.size(), static_cast<std::int32_t>(end),
                                           Crc32Of(check.data(), check.size())));
  writer.Bytes(header.data(), header.size());
  // Tested before the first write, so a directory that would not fit leaves the file's content as
  // it was.
  if (end + checkSize + static_cast<std::int64_t>(table.size()) > INT32_MAX) return false;
  if (!file_->Seek(end) || file_->Write(check.data(), check.size()) != check.size()) return false;
  return file_->Write(table.data(), table.size()) == table.size();
}

}  // namespace qvp::archive
