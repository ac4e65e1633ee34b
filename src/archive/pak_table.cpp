#include "archive/pak_table.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <map>

#include "archive/crc32.h"
#include "archive/lzma.h"
#include "archive/pak_format.h"
#include "archive/stored_range.h"
#include "base/endian.h"
#include "base/errors.h"

namespace qvp::archive {
namespace {

using platform::File;

// Reads the table region front to back in chunks, never beyond its end.
class TableReader {
 public:
  TableReader(File& file, std::int64_t start, std::int64_t end) : file_(&file), next_(start), end_(end) {}
  // Over bytes already in memory (an unpacked table).
  explicit TableReader(Buffer content) : window_(std::move(content)) {}

  // The next count bytes without moving past them, or nullptr when the region ends first.
  const std::uint8_t* Peek(std::uint32_t count) {
    if (available() < count) {
      if (!file_) return nullptr;
      window_.erase(window_.begin(), window_.begin() + static_cast<std::ptrdiff_t>(pos_));
      pos_ = 0;
      const std::int64_t left = end_ - next_;
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::int64_t>(left, std::max<std::int64_t>(count, 256 * 1024)));
      if (want < count - window_.size() || !file_->Seek(next_)) return nullptr;
      const std::size_t old = window_.size();
      window_.resize(old + want);
      if (file_->Read(window_.data() + old, want) != want) return nullptr;
      next_ += static_cast<std::int64_t>(want);
    }
    return window_.data() + pos_;
  }
  // The next count bytes, or nullptr when the region ends first.
  const std::uint8_t* Take(std::uint32_t count) {
    const std::uint8_t* p = Peek(count);
    if (p) pos_ += count;
    return p;
  }

 private:
  std::size_t available() const { return window_.size() - pos_; }

  File* file_ = nullptr;
  std::int64_t next_ = 0;
  std::int64_t end_ = 0;
  Buffer window_;
  std::size_t pos_ = 0;
};

// Entry by entry: records records from the header's TableOffset up to the header.
bool ReadEntryTable(File& file, std::int64_t archiveEnd, std::uint32_t records, PakTable& table,
                    std::vector<std::uint32_t>& recordCrcs) {
  const std::int64_t tableEnd = archiveEnd - static_cast<std::int64_t>(kPakHeaderSize);
  const std::int64_t tableStart = table.Header.TableOffset;
  if (tableStart < 0 || tableStart > tableEnd) return false;
  if (static_cast<std::int64_t>(records) * kPakRecordFixedSize > tableEnd - tableStart) return false;
  TableReader reader(file, tableStart, tableEnd);
  table.Entries.resize(records);
  recordCrcs.resize(records);
  table.DamagedRecords.assign(records, false);
  for (std::size_t i = 0; i < records; ++i) {
    // The name's length first, then the record it sizes; the region's end
    // is checked by the table reader, each field by the record reader.
    const std::uint8_t* p = reader.Peek(2);
    if (!p) return false;
    const std::uint32_t recordSize = PakRecordSize(p);
    p = reader.Take(recordSize);
    if (!p) return false;
    recordCrcs[i] = Crc32Of(p, recordSize);
    table.Entries[i] = Decoded(DecodePakRecord, p, recordSize, "A table record");
  }
  return true;
}

// The last record is the check of the others and of the header; it is taken
// off the table once read. Records it disagrees with are refused one by one;
// a check that cannot be read leaves no record to trust.
bool CheckEntryTable(File& file, std::int64_t archiveEnd, const std::uint8_t* rawHeader, PakTable& table,
                     std::vector<std::uint32_t>& recordCrcs) {
  const std::size_t count = table.Entries.size() - 1;
  const TPakFile& record = table.Entries.back();
  if (!IsTableCheckRecord(record, count) || record.Offset < 0 ||
      static_cast<std::int64_t>(record.Offset) + static_cast<std::int64_t>(record.OrigSize) >
          std::min(file.Length(), archiveEnd))
    return false;
  Buffer stored(record.OrigSize);
  StoredRange range(file, static_cast<std::uint64_t>(record.Offset), record.OrigSize);
  if (!range.ReadInto(stored.data()) || !range.Matches(record.CRC)) return false;
  ByteReader checkReader(stored, "The table's check");
  const TableCheck check = DecodeTableCheck(checkReader, count);
  for (std::size_t i = 0; i < count; ++i) table.DamagedRecords[i] = check.RecordCrcs[i] != recordCrcs[i];
  if (check.HeaderCrc != Crc32Of(rawHeader, kPakHeaderSize)) return false;
  table.Entries.pop_back();
  table.DamagedRecords.pop_back();
  return true;
}

std::optional<Buffer> UnpackTable(const std::uint8_t* packed, std::size_t size, std::uint32_t tableSize) {
  Buffer table;
  table.reserve(tableSize);
  LzmaUnpacker unpacker(tableSize);
  const auto append = [&](const std::uint8_t* data, std::size_t n) {
    table.insert(table.end(), data, data + n);
    return true;
  };
  for (std::size_t at = 0;;) {
    const std::size_t before = unpacker.Produced();
    const std::size_t used = unpacker.Unpack(packed + at, size - at, tableSize - before, append);
    at += used;
    if (unpacker.Failed()) return std::nullopt;
    if (unpacker.Produced() == tableSize) {
      unpacker.Unpack(packed + at, size - at, 0, append);
      break;
    }
    if (used == 0 && unpacker.Produced() == before) break;
  }
  if (!unpacker.Finished()) return std::nullopt;
  return table;
}

// Where each entry's bytes lie, and whether the table may place them there.
// No byte belongs to two entries, but an entry may repeat an earlier one
// whole (the same place, size and CRC): identical files are stored once.
// Entries in packed blocks lie in table order, so that extraction in table
// order unpacks each such block once; a repeat of one begins where a block
// begins (and ends where a zlib block ends, zlib blocks being unpacked
// whole), so that reading it again unpacks only its own bytes. Raw blocks are
// read where they lie, in any order. Each entry is judged in constant time
// from running sums over the blocks, so a hostile table costs no more than
// its records; verification then walks each block about once, since repeats
// are verified through the entry they repeat.
void PlaceEntries(std::vector<TPakFile>& entries, const std::vector<TPakBlock>& blocks,
                  const std::vector<bool>& damagedBlocks, const std::vector<std::uint64_t>& starts,
                  const std::uint8_t* recordCrcsStored, const std::uint32_t* recordCrcs,
                  std::vector<bool>& damagedRecords) {
  const std::size_t blockCount = blocks.size();
  // Up to each block: how many are packed, how many damaged, and their stored bytes.
  std::vector<std::uint32_t> packedBefore(blockCount + 1, 0), damagedBefore(blockCount + 1, 0);
  std::vector<std::uint64_t> storedBefore(blockCount + 1, 0);
  for (std::size_t b = 0; b < blockCount; ++b) {
    packedBefore[b + 1] = packedBefore[b] + (blocks[b].Method != BlockMethod::Raw ? 1 : 0);
    damagedBefore[b + 1] = damagedBefore[b] + (damagedBlocks[b] ? 1 : 0);
    storedBefore[b + 1] = storedBefore[b] + blocks[b].StoredSize;
  }
  // The entries placed so far, by where their bytes begin; intervals never overlap.
  std::map<std::uint64_t, std::uint32_t> placed;
  std::uint64_t packedEnd = 0;  // where the last entry in packed blocks ends
  const std::uint64_t runEnd = starts[blockCount];
  damagedRecords.assign(entries.size(), false);
  for (std::uint32_t i = 0; i < entries.size(); ++i) {
    TPakFile& entry = entries[i];
    bool intact = LoadLE32(recordCrcsStored + 4 * i) == recordCrcs[i];
    const std::uint64_t start = entry.Block < blockCount ? starts[entry.Block] + entry.BlockOffset : 0;
    if (entry.OrigSize == 0) {
      entry.Block = kNoBlock;  // an empty entry lies nowhere
      damagedRecords[i] = !intact;
      continue;
    }
    if (entry.Block >= blockCount || entry.BlockOffset >= blocks[entry.Block].OrigSize ||
        entry.OrigSize > runEnd - start) {
      damagedRecords[i] = true;
      entry.Block = 0;  // still read as in blocks, never as a raw entry
      entry.BlockOffset = 0;
      continue;
    }
    if (!intact) {
      damagedRecords[i] = true;
      continue;
    }
    const std::uint64_t end = start + entry.OrigSize;
    const std::uint32_t first = entry.Block;
    const auto last = static_cast<std::uint32_t>(std::upper_bound(starts.begin(), starts.end(), end - 1) -
                                                 starts.begin() - 1);
    const bool inPacked = packedBefore[last + 1] > packedBefore[first];
    auto next = placed.lower_bound(start);
    if (next != placed.end() && next->first == start) {
      const TPakFile& earlier = entries[next->second];
      const bool rereadsNothing =
          !inPacked ||
          (entry.BlockOffset == 0 && (blocks[last].Method != BlockMethod::Zlib || end == starts[last + 1]));
      intact = earlier.OrigSize == entry.OrigSize && earlier.CRC == entry.CRC && rereadsNothing;
      if (intact) entry.RepeatOf = static_cast<std::int32_t>(next->second);
    } else {
      const bool overlaps = (next != placed.end() && next->first < end) || (next != placed.begin() && [&] {
                              const TPakFile& before = entries[std::prev(next)->second];
                              return std::prev(next)->first + before.OrigSize > start;
                            }());
      intact = !overlaps && (!inPacked || start >= packedEnd);
      if (intact) {
        placed.emplace(start, i);
        if (inPacked) packedEnd = end;
      }
    }
    if (!intact) {
      damagedRecords[i] = true;
      continue;
    }
    // A damaged block record refuses every entry that lies in it.
    damagedRecords[i] = damagedBefore[last + 1] > damagedBefore[first];
    // The entry's share of its blocks' stored bytes: whole blocks count whole, the ends in proportion.
    const auto part = [&](std::uint32_t b, std::uint64_t from, std::uint64_t to) {
      return blocks[b].StoredSize * (to - from) / std::max<std::uint32_t>(blocks[b].OrigSize, 1);
    };
    std::uint64_t share = part(first, start, std::min(end, starts[first + 1]));
    if (last > first) {
      share += storedBefore[last] - storedBefore[first + 1];
      share += part(last, starts[last], end);
    }
    entry.CompSize = std::max<std::uint64_t>(share, 1);
  }
}

// In blocks. The table region ends where the header begins; its length is the header's TableOffset.
bool ReadBlockTable(File& file, std::int64_t archiveEnd, const std::uint8_t* rawHeader, PakTable& table) {
  const TPakHeader& header = table.Header;
  const std::int64_t regionEnd = archiveEnd - static_cast<std::int64_t>(kPakHeaderSize);
  const std::int64_t regionLength = static_cast<std::uint32_t>(header.TableOffset);
  if (regionLength > regionEnd || regionLength < 1 + 4 + 8) return false;
  const std::uint32_t count = header.FileCount;
  // The region's end: the header's CRC, and the CRC of that.
  std::uint8_t tail[8];
  if (!file.Seek(regionEnd - 8) || file.Read(tail, 8) != 8) return false;
  if (LoadLE32(tail) != Crc32Of(rawHeader, kPakHeaderSize) || LoadLE32(tail + 4) != Crc32Of(tail, 4))
    return false;

  const std::int64_t tableEnd = regionEnd - 8;
  TableReader fileReader(file, regionEnd - regionLength, tableEnd);
  const std::uint8_t* form = fileReader.Take(1);
  if (!form || (*form != kTableRaw && *form != kTableLzma)) return false;
  std::int64_t tableLength = regionLength - 9;
  std::optional<TableReader> unpacked;
  if (*form == kTableLzma) {
    const std::uint8_t* p = fileReader.Take(4);
    if (!p) return false;
    const std::uint32_t size = LoadLE32(p);
    const auto packedLength = static_cast<std::uint64_t>(tableLength - 4);
    // A claim no stream of this length can unpack to is not allocated.
    if (size > kMaxBlockSize || size > packedLength * kMaxLzmaRatio) return false;
    const std::uint8_t* packed = fileReader.Take(static_cast<std::uint32_t>(packedLength));
    if (!packed) return false;
    std::optional<Buffer> content = UnpackTable(packed, static_cast<std::size_t>(packedLength), size);
    if (!content) return false;
    unpacked.emplace(std::move(*content));
    tableLength = size;
  }
  TableReader& reader = unpacked ? *unpacked : fileReader;
  const std::uint8_t* p = reader.Take(4);
  if (!p) return false;
  // The block count and, with data files, their count and the setup's identity: all checked at the end.
  Crc32 leadingCrc;
  leadingCrc.Update(p, 4);
  std::size_t leading = 4;
  const std::uint32_t blockCount = LoadLE32(p);
  std::uint16_t dataFileCount = 0;
  const bool hashed = header.Version == kPakVersionHashed;
  if (VersionHasDataFiles(header.Version)) {
    p = reader.Take(kDataFileSectionSize);
    if (!p) return false;
    leadingCrc.Update(p, kDataFileSectionSize);
    leading += kDataFileSectionSize;
    dataFileCount = LoadLE16(p);
    std::copy_n(p + 2, table.Identity.size(), table.Identity.begin());
    // Only a hashed table names its identity without data files.
    if ((dataFileCount == 0 && !hashed) || dataFileCount > kMaxDataFiles) return false;
  }
  const std::uint32_t recordSize = BlockRecordSize(header.Version);
  // Every record and its check must fit in what is there before anything is allocated.
  const std::uint64_t least = leading + static_cast<std::uint64_t>(blockCount) * (recordSize + 4) +
                              static_cast<std::uint64_t>(count) * (kBlockEntryFixedSize + 4) + 4;
  if (least > static_cast<std::uint64_t>(tableLength)) return false;

  std::vector<std::uint32_t> crcs(static_cast<std::size_t>(blockCount) + count);
  std::vector<TPakBlock>& blocks = table.Blocks;
  blocks.resize(blockCount);
  for (std::uint32_t b = 0; b < blockCount; ++b) {
    p = reader.Peek(recordSize);
    // Its hashes follow; their number comes from the stored size.
    const std::uint64_t size = p ? BlockRecordSize(p, header.Version) : 0;
    if (!p || size > static_cast<std::uint64_t>(tableLength)) return false;
    p = reader.Take(static_cast<std::uint32_t>(size));
    if (!p) return false;
    crcs[b] = Crc32Of(p, static_cast<std::size_t>(size));
    ByteReader record(p, static_cast<std::size_t>(size), "A block record");
    blocks[b] = DecodeBlockRecord(record, header.Version);
  }
  std::vector<TPakFile>& entries = table.Entries;
  entries.resize(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    p = reader.Peek(2);
    if (!p) return false;
    const std::uint32_t size = BlockEntryRecordSize(p);
    p = reader.Take(size);
    if (!p) return false;
    crcs[blockCount + i] = Crc32Of(p, size);
    entries[i] = Decoded(DecodeBlockEntryRecord, p, size, "A table record");
  }
  const std::uint32_t checkSize = static_cast<std::uint32_t>(4 * crcs.size() + 4);
  p = reader.Take(checkSize);
  if (!p || reader.Peek(1)) return false;  // the check ends the table
  Crc32 checkCrc = leadingCrc;
  checkCrc.Update(p, checkSize - 4);
  if (checkCrc.Value() != LoadLE32(p + checkSize - 4)) return false;
  // What each data file must hold: its header and the blocks whose records are intact.
  table.DataFileNeeds.assign(dataFileCount, kDataFileHeaderSize);
  for (std::uint32_t b = 0; b < blockCount; ++b) {
    const TPakBlock& block = blocks[b];
    if (block.DataFile == 0 || block.DataFile > dataFileCount || LoadLE32(p + 4 * b) != crcs[b]) continue;
    std::uint64_t& need = table.DataFileNeeds[block.DataFile - 1u];
    need = std::max(need,
                    std::min<std::uint64_t>(block.Offset, UINT64_MAX - block.StoredSize) + block.StoredSize);
  }

  // A damaged block record refuses every entry that lies in it.
  std::vector<bool>& damagedBlocks = table.DamagedBlocks;
  damagedBlocks.resize(blockCount);
  for (std::uint32_t b = 0; b < blockCount; ++b) damagedBlocks[b] = LoadLE32(p + 4 * b) != crcs[b];
  table.DamagedRecords.resize(count);
  std::vector<std::uint64_t>& starts = table.BlockStarts;
  starts.assign(static_cast<std::size_t>(blockCount) + 1, 0);
  for (std::uint32_t b = 0; b < blockCount; ++b) starts[b + 1] = starts[b] + blocks[b].OrigSize;
  PlaceEntries(entries, blocks, damagedBlocks, starts, p + 4 * blockCount, crcs.data() + blockCount,
               table.DamagedRecords);
  return true;
}

}  // namespace

PakTable ReadPakTable(File& file, std::int64_t archiveEnd) {
  PakTable table;
  std::uint8_t raw[kPakHeaderSize];
  if (archiveEnd < static_cast<std::int64_t>(kPakHeaderSize) ||
      !file.Seek(archiveEnd - static_cast<std::int64_t>(kPakHeaderSize)) ||
      file.Read(raw, sizeof raw) != sizeof raw)
    return table;  // no header: the table stays empty
  table.Header = Decoded(DecodePakHeader, raw, kPakHeaderSize, "The archive header");
  if (!table.Header.HasValidId()) return table;
  // A version this reader does not know is a damaged header, read no further.
  const std::uint16_t version = table.Header.Version;
  const bool checked = version == kPakVersionChecked;
  bool read = false;
  try {
    if (VersionInBlocks(version)) {
      read = ReadBlockTable(file, archiveEnd, raw, table);
    } else if (checked || version == kPakVersionUnchecked) {
      std::vector<std::uint32_t> recordCrcs;
      read =
          ReadEntryTable(file, archiveEnd, table.Header.FileCount + (checked ? 1u : 0u), table, recordCrcs) &&
          (!checked || CheckEntryTable(file, archiveEnd, raw, table, recordCrcs));
    }
  } catch (const FormatError&) {
    read = false;  // a record that does not parse
  }
  if (!read) {
    // Nothing of a table read in part is kept, but its header.
    table.Entries.clear();
    table.DamagedRecords.clear();
    table.Blocks.clear();
    table.DamagedBlocks.clear();
    table.BlockStarts.clear();
    table.DataFileNeeds.clear();
    table.Damaged = true;
  }
  return table;
}

}  // namespace qvp::archive
