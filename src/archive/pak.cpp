/*
 * Opens a setup archive and reads its entries by index, name or group. The constructor reads the
 * table; later reads look the record up there and take one of two paths. Entries in blocks go to
 * blocks_, while the others pass StoredEntry's checks, are read through a StoredRange and are
 * inflated if compressed. FirstIndexInGroup and NextIndexInGroup share cursor_, so one group walk
 * can run at a time. VerifyEntry remembers its verdicts on repeated entries in repeatVerdicts_
 * until OpenDataFiles clears them.
 */
#include "archive/pak.h"

#include <algorithm>
#include <climits>
#include <string>

#include "archive/block_reader.h"
#include "archive/block_writer.h"
#include "archive/inflater.h"
#include "archive/pak_table.h"
#include "archive/pe_image.h"
#include "base/errors.h"
#include "platform/system.h"

namespace qvp::archive {

using platform::File;
using platform::FileAccess;
using platform::FileCreation;
using platform::FileShare;

TPak::TPak(const AnsiString& fileName, bool held) : fileName_(fileName) {
  file_ = File::Open(fileName, FileAccess::Read, held ? FileShare::ReadOnly : FileShare::Shared,
                     FileCreation::OpenExisting);
  if (!file_) throw IoError("Cannot open the archive", fileName);
  // A signed setup carries its certificate table after the archive.
  fileLength_ = ArchiveEnd(*file_, file_->Length());
  PakTable table = ReadPakTable(*file_, fileLength_);
  header_ = table.Header;
  tableDamaged_ = table.Damaged;
  entries_ = std::move(table.Entries);
  damagedRecords_ = std::move(table.DamagedRecords);
  // The block reader is built from *dataFiles_, so the data files must exist first.
  dataFiles_ = std::make_unique<DataFiles>(file_, fileName_, fileLength_, table.Identity,
                                           std::move(table.DataFileNeeds));
  blocks_ = std::make_unique<BlockReader>(table, *dataFiles_);
}

TPak::~TPak() = default;

const std::vector<TPakBlock>& TPak::Blocks() const {
  // Static, so that the reference returned stays valid after the call.
  static const std::vector<TPakBlock> none;
  return blocks_ ? blocks_->Blocks() : none;
}

unsigned TPak::DataFileCount() const { return dataFiles_ ? dataFiles_->Count() : 0; }

std::optional<DataFileProblem> TPak::OpenDataFiles() {
  repeatVerdicts_.clear();  // a block of a data file opened now may read where it failed before
  return dataFiles_ ? dataFiles_->Open() : std::nullopt;
}

const TPakFile* TPak::Entry(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= entries_.size()) return nullptr;
  return &entries_[static_cast<std::size_t>(index)];
}

bool TPak::RecordIntact(int index) const {
  // An index past the end of damagedRecords_ counts as intact, so an empty list vouches for every
  // entry.
  return Entry(index) && (static_cast<std::size_t>(index) >= damagedRecords_.size() ||
                          !damagedRecords_[static_cast<std::size_t>(index)]);
}

bool TPak::StoredBytesInFile(const TPakFile& entry) const {
  // The smaller of the two lengths: the bytes must still be there if the file has shrunk, and must
  // not run into whatever follows the archive.
  const std::int64_t length = file_ ? std::min(file_->Length(), fileLength_) : -1;
  // The offset is widened to 64 bits before the sum. An entry at 100 with 50 stored bytes needs a
  // length of at least 150; ending exactly at the end is allowed.
  return entry.Offset >= 0 &&
         static_cast<std::int64_t>(entry.Offset) + static_cast<std::int64_t>(entry.StoredLength()) <= length;
}

const TPakFile* TPak::StoredEntry(int index) const {
  const TPakFile* entry = Entry(index);
  // Callers rely on this gate before they use file_ or allocate StoredLength() bytes. Entries in
  // blocks are turned away because their Offset means nothing.
  if (!entry || entry->InBlocks() || !RecordIntact(index) || entry->ClaimsImpossibleSize() || !file_ ||
      !StoredBytesInFile(*entry))
    return nullptr;
  return entry;
}

std::optional<Buffer> TPak::ReadStored(int index) {
  const TPakFile* entry = StoredEntry(index);
  if (!entry) return std::nullopt;
  Buffer stored(entry->StoredLength());
  StoredRange range = Stored(*entry);
  // The range judges the CRC of what it has read, so ReadInto has to come before Matches.
  if (!range.ReadInto(stored.data()) || !range.Matches(entry->CRC)) return std::nullopt;
  return stored;
}

void TPak::ReportSizeMismatch(const TPakFile& entry, std::uint64_t inflated) const {
  Channel().Tell(entry.Name + "\r\r" + "Error: DecompSize - " + std::to_string(inflated) + " OrigSize - " +
                     std::to_string(entry.OrigSize),
                 "Error");
}

std::optional<Buffer> TPak::ExtractEntry(int index) {
  const TPakFile* inBlocks = Entry(index);
  if (inBlocks && inBlocks->InBlocks()) {
    // Grown as the blocks unpack: a record's size claim alone allocates nothing.
    Buffer content;
    // The sink here accepts everything, so any outcome but Done means damage, and the content
    // gathered until then is dropped.
    if (!RecordIntact(index) || StreamEntry(index, [&](const std::uint8_t* data, std::size_t n) {
                                  content.insert(content.end(), data, data + n);
                                  return true;
                                }) != StreamOutcome::Done)
      return std::nullopt;
    return content;
  }
  std::optional<Buffer> stored = ReadStored(index);
  if (!stored) return std::nullopt;
  const TPakFile& entry = entries_[static_cast<std::size_t>(index)];
  if (entry.OrigSize == 0) return std::nullopt;
  if (entry.CompSize == 0) return stored;  // raw: the stored bytes are the content

  // A size that no deflate stream of this length can reach is not allocated;
  // the stream is only measured, for the report.
  const bool plausible = entry.OrigSize <= static_cast<std::uint64_t>(entry.CompSize) * kMaxInflateRatio + 64;
  // With CompSize 100 the bound is 100 * 1032 + 64 = 103,264: a claim of 103,264 bytes gets its
  // buffer, one of 103,265 gets an empty one.
  Buffer content(plausible ? entry.OrigSize : 0);
  Inflater inflater(content.data(), content.size());
  inflater.Feed(stored->data(), stored->size());
  // ReadStored has already matched the CRC, so a stream that fails here was stored that way. That
  // throws, whereas unreadable or mismatched stored bytes return nothing.
  if (!inflater.Finished())
    throw FormatError("Cannot decompress archive entry " + entry.Name + ": " + inflater.ErrorText());
  if (inflater.TotalOut() != entry.OrigSize) {
    ReportSizeMismatch(entry, inflater.TotalOut());
    return std::nullopt;
  }
  return content;
}

std::optional<Buffer> TPak::ReadContent(int index) {
  const TPakFile* entry = Entry(index);
  // Empty entries are settled before ExtractEntry, which returns nothing for them and would make
  // them look unreadable.
  if (entry && entry->OrigSize == 0) {
    // In blocks an empty entry lies nowhere: its record is all there is to check.
    const bool readable = UsesBlocks() ? RecordIntact(index) : ReadStored(index).has_value();
    return readable ? std::optional<Buffer>(Buffer{}) : std::nullopt;
  }
  return ExtractEntry(index);
}

std::optional<Buffer> TPak::ExtractByName(const AnsiString& name, std::uint16_t group, std::uint32_t& size) {
  size = 0;
  const AnsiString wanted = platform::AnsiLowerCase(name);
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const TPakFile& entry = entries_[i];
    // Group and length are compared first, so only names of the right length are lower-cased.
    if (entry.Group != group || entry.Name.size() != wanted.size()) continue;
    if (platform::AnsiLowerCase(entry.Name) != wanted) continue;
    // Entries read by name are held whole: they never come near 4 GiB.
    size = static_cast<std::uint32_t>(std::min<std::uint64_t>(entry.OrigSize, UINT32_MAX));
    // The first match in table order decides. If it cannot be read, later entries of that name are
    // not tried, and size still holds the recorded size, so success shows only in the returned
    // buffer.
    return ExtractEntry(static_cast<int>(i));
  }
  return std::nullopt;
}

bool TPak::FirstIndexInGroup(std::uint16_t group, int& index) {
  cursor_ = 0;
  return NextIndexInGroup(group, index);
}

bool TPak::NextIndexInGroup(std::uint16_t group, int& index) {
  for (int i = cursor_; i < FileCount(); ++i) {
    if (entries_[static_cast<std::size_t>(i)].Group == group) {
      index = i;
      // The cursor moves past the hit. With groups 5, 0, 5, a walk of group 5 gives index 0 and
      // leaves the cursor at 1, then gives 2 and leaves it at 3, then returns false with index
      // untouched.
      cursor_ = i + 1;
      return true;
    }
  }
  return false;
}

void TPak::ForEachInGroup(std::uint16_t group, const std::function<void(int)>& callback) {
  if (!callback) return;
  int index = 0;
  for (bool found = FirstIndexInGroup(group, index); found; found = NextIndexInGroup(group, index))
    callback(index);
}

bool TPak::VerifyEntry(int index) {
  const TPakFile* entry = Entry(index);
  // An empty entry fails verification too, although ReadContent can return it as an empty buffer.
  if (!entry || !RecordIntact(index) || entry->ClaimsImpossibleSize() || entry->OrigSize == 0) return false;
  if (entry->InBlocks()) {
    // Starts as a block number rather than kNoBlock, so that an entry in blocks fails when there
    // is no block reader.
    std::uint32_t damaged = 0;
    if (blocks_ && entry->RepeatOf >= 0) {
      // A repeat lies where the entry it repeats lies: its blocks are walked once for all of them.
      if (repeatVerdicts_.empty()) repeatVerdicts_.assign(entries_.size(), kUnjudged);
      // A reference, so the verdict is kept in the slot of the repeated entry. If entries 7 and 9
      // both repeat entry 3, the first one verified fills slot 3 and the other reads it.
      std::uint32_t& verdict = repeatVerdicts_[static_cast<std::size_t>(entry->RepeatOf)];
      if (verdict == kUnjudged)
        verdict = blocks_->FirstDamagedBlock(entries_[static_cast<std::size_t>(entry->RepeatOf)]);
      damaged = verdict;
    } else if (blocks_) {
      damaged = blocks_->FirstDamagedBlock(*entry);
    }
    if (damaged == kNoBlock) return true;
    // A number outside the block list has no data file to name, so the archive itself is named.
    lastDamagedFile_ = damaged < Blocks().size() ? dataFiles_->Path(Blocks()[damaged].DataFile) : fileName_;
    return false;
  }
  if (!StoredEntry(index)) return false;
  // A large entry of an older setup carries CRC 0: it is not checked.
  if (entry->OrigSize >= LargeEntryLimit && entry->CRC == 0) return true;
  StoredRange range = Stored(*entry);
  // A large entry that does carry a CRC is read through and matched here like a smaller one.
  return range.ReadAndMatch(entry->CRC);
}

TPak::StreamOutcome TPak::StreamEntry(int index, const ByteSink& sink) {
  const TPakFile* entry = Entry(index);
  if (entry && entry->InBlocks())
    return RecordIntact(index) && blocks_ ? blocks_->StreamEntry(*entry, sink) : StreamOutcome::Damaged;
  // An index outside the table gets here with a null entry, and StoredEntry refuses it before
  // entry is used below.
  if (!StoredEntry(index)) return StreamOutcome::Damaged;
  // An empty entry is done without a call to sink and without a look at its CRC.
  if (entry->OrigSize == 0) return StreamOutcome::Done;
  // Content past the recorded size is measured for the report, never handed on.
  std::uint64_t handed = 0;
  bool sinkFailed = false;
  const auto take = [&](const std::uint8_t* data, std::size_t n) {
    // For an OrigSize of 100 and two pieces of 64 bytes, the sink gets 64 and then 36. Later
    // pieces give it nothing but still return true, so that the inflater runs on and TotalOut
    // shows the real length.
    const std::size_t allowed =
        static_cast<std::size_t>(std::min<std::uint64_t>(n, entry->OrigSize - handed));
    handed += allowed;
    if (allowed > 0 && !sink(data, allowed)) sinkFailed = true;
    return !sinkFailed;
  };
  const bool compressed = entry->CompSize != 0;
  std::optional<Inflater> inflater;
  if (compressed) inflater.emplace(take, std::min<std::size_t>(entry->OrigSize, kStreamChunk));
  StoredRange range = Stored(*entry);
  const bool read = range.ReadAll([&](const std::uint8_t* data, std::size_t n) {
    return compressed ? inflater->Feed(data, n) : take(data, n);
  });
  // Asked before read, because a refusing sink also stops the reading and would otherwise pass for
  // damage.
  if (sinkFailed) return StreamOutcome::SinkFailed;
  if (!read) return StreamOutcome::Damaged;
  // A large entry stored with CRC 0 comes from a setup that kept none.
  const bool crcKept = entry->CRC != 0 || entry->OrigSize < LargeEntryLimit;
  // The CRC is known only after the last piece, when the sink may already have the content. Hence
  // a caller must not keep what it received unless the outcome is Done.
  if (crcKept && !range.Matches(entry->CRC)) return StreamOutcome::Damaged;
  if (!compressed) return StreamOutcome::Done;
  if (!inflater->Finished()) return StreamOutcome::Damaged;
  if (inflater->TotalOut() != entry->OrigSize) {
    ReportSizeMismatch(*entry, inflater->TotalOut());
    return StreamOutcome::Damaged;
  }
  return StreamOutcome::Done;
}

void TPak::DecodeGroupAhead(std::uint16_t group, unsigned decoders) {
  // A record the table's check refuses fails the walk before anything of it is read.
  if (blocks_ && UsesBlocks()) blocks_->StartDecodingAhead(entries_, group, decoders);
}

void TPak::StopDecodingAhead() {
  if (blocks_) blocks_->StopDecodingAhead();
}

int TPak::CountGroupedEntries() const {
  return static_cast<int>(
      std::count_if(entries_.begin(), entries_.end(), [](const TPakFile& e) { return e.Group != 0; }));
}

int TPak::CountInGroup(std::uint16_t group) const {
  return static_cast<int>(std::count_if(entries_.begin(), entries_.end(),
                                        [group](const TPakFile& e) { return e.Group == group; }));
}

bool TPak::ReadStoredRange(int index, std::uint32_t offset, void* destination, std::uint32_t size) {
  const TPakFile* entry = StoredEntry(index);
  // The sum is made in 64 bits: offset 4,294,967,290 plus size 10 would wrap to 4 in 32 bits and
  // seem to lie inside the entry.
  if (!entry || static_cast<std::uint64_t>(offset) + size > entry->StoredLength()) return false;
  // No CRC is matched for a part, since the entry's CRC covers its stored bytes as a whole.
  StoredRange range(*file_, static_cast<std::uint64_t>(entry->Offset) + offset, size);
  return range.ReadInto(static_cast<std::uint8_t*>(destination));
}

std::optional<PackedEntry> TPak::ReadPackedEntry(int index) {
  const TPakFile* entry = Entry(index);
  // Below LargeEntryLimit the original size fits the 32-bit field of PackedEntry.
  if (!entry || entry->InBlocks() || entry->OrigSize >= LargeEntryLimit) return std::nullopt;
  PackedEntry packed;
  packed.OrigSize = static_cast<std::uint32_t>(entry->OrigSize);
  packed.CompSize = static_cast<std::uint32_t>(entry->CompSize);
  packed.CRC = entry->CRC;
  // Must come before the resize: it makes sure that the stored length fits in the file before that
  // much is allocated.
  if (!StoredEntry(index)) return std::nullopt;
  packed.Stored.resize(entry->StoredLength());
  StoredRange range = Stored(*entry);
  // An empty entry's CRC is not looked at.
  if (!range.ReadInto(packed.Stored.data()) || (!packed.Stored.empty() && !range.Matches(entry->CRC)))
    return std::nullopt;
  return packed;
}

std::optional<Buffer> LoadWholeFile(const AnsiString& fileName, std::uint32_t& size) {
  size = 0;
  auto file = File::Open(fileName, FileAccess::Read, FileShare::Shared, FileCreation::OpenExisting);
  if (!file) throw IoError("Cannot open file", fileName);
  const std::int64_t length = file->Length();
  if (length < 0) return std::nullopt;
  // The size is handed back in 32 bits, so a file of 4 GiB or more is refused before its buffer is
  // allocated.
  if (length > UINT32_MAX) throw IoError("File too large for a setup archive", fileName);
  Buffer data(static_cast<std::size_t>(length));
  // A short read returns nothing, and size stays 0 because it is set only after the whole file is
  // in.
  if (file->Read(data.data(), data.size()) != data.size()) return std::nullopt;
  size = static_cast<std::uint32_t>(length);
  return data;
}

}  // namespace qvp::archive
