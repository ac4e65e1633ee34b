/*
 * Reads, checks, unpacks and writes an archive that ends its file, alone or appended to another
 * file. Opening for reading works backwards from the header at the end to a table, in which
 * entries either have stored bytes of their own or lie in blocks that several entries may share. A
 * damaged record is only flagged where the table's check allows it, and content is then read whole
 * or streamed to a sink, with CRCs compared on the way. Writing goes forwards: AddEntry makes the
 * record, a write method appends its bytes and fills in the record, and WriteDirectory comes last
 * because table and header must follow the content. Reads share the file position, one unpacked
 * zlib block and one LZMA stream, so they must not be interleaved.
 */
#include "archive/pak.h"

#include <algorithm>
#include <climits>
#include <string>

#include "archive/crc32.h"
#include "archive/inflater.h"
#include "archive/lzma.h"
#include "archive/pak_format.h"
#include "archive/pe_image.h"
#include "archive/record_string.h"
#include "archive/x86_filter.h"
#include "base/byte_reader.h"
#include "base/endian.h"
#include "base/errors.h"
#include "platform/system.h"

namespace qvp::archive {
namespace {

// Deflate cannot expand a byte of input into more than 1032 bytes of output.
constexpr std::uint64_t kMaxInflateRatio = 1032;
// Nor can LZMA much beyond 8,000 (a long repeat costs its range coder about a
// quarter of a bit); with room to spare for the properties of short streams.
constexpr std::uint64_t kMaxLzmaRatio = 16384;

using platform::File;
using platform::FileAccess;
using platform::FileCreation;
using platform::FileShare;

// Reads the table region front to back in chunks, never beyond its end.
class TableReader {
 public:
  TableReader(File& file, std::int64_t start, std::int64_t end) : file_(&file), next_(start), end_(end) {}
  // Over bytes already in memory (an unpacked table).
  explicit TableReader(Buffer content) : window_(std::move(content)) {}

  // The next count bytes without moving past them, or nullptr when the region ends first.
  const std::uint8_t* Peek(std::uint32_t count) {
    // With 10 bytes unread and 1,000 asked for, up to 262,144 further bytes are loaded, not just
    // the missing 990, so small records do not cost a read each. If only 500 bytes were left in
    // the region, 500 is less than 990 and the answer is nullptr.
    if (available() < count) {
      if (!file_) return nullptr;
      // Bytes already taken are dropped first, so that the window's size equals what is unread and
      // the subtraction from count below cannot wrap.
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
    // The pointer leads into window_, which a later call may shift or reallocate.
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

  // Null when the reader works over memory; Peek then has nothing to load from and the window is
  // the whole region.
  File* file_ = nullptr;
  // File position of the first byte not yet in the window. It runs ahead of what the caller has
  // taken.
  std::int64_t next_ = 0;
  std::int64_t end_ = 0;
  Buffer window_;
  std::size_t pos_ = 0;
};

}  // namespace

// If both flags are set, append wins. The two writing modes open the file exclusively and start
// with an empty table; only the reading mode loads a directory.
TPak::TPak(const AnsiString& fileName, bool append, bool createNew) : fileName_(fileName) {
  if (append) {
    file_ = File::Open(fileName, FileAccess::ReadWrite, FileShare::Exclusive, FileCreation::OpenExisting);
    if (!file_) throw IoError("Cannot open the file to append an archive", fileName);
    // Entry offsets and the table's place are stored as signed 32-bit numbers, so a file already
    // past 2,147,483,647 bytes has no room for an archive that could be addressed.
    const std::int64_t length = file_->SeekEnd();
    if (length < 0 || length > INT32_MAX) throw IoError("Cannot append an archive to the file", fileName);
    header_.ArchiveStart = static_cast<std::uint32_t>(length);
  } else if (createNew) {
    file_ = File::Open(fileName, FileAccess::ReadWrite, FileShare::Exclusive, FileCreation::CreateAlways);
    if (!file_) throw IoError("Cannot create the archive", fileName);
  } else {
    file_ = File::Open(fileName, FileAccess::Read, FileShare::Shared, FileCreation::OpenExisting);
    if (!file_) throw IoError("Cannot open the archive", fileName);
    ReadDirectory();
  }
}

// Accepts any index, negative ones included, so callers test the result instead of the range. The
// pointer leads into entries_, and adding an entry may move that storage.
const TPakFile* TPak::Entry(int index) const {
  if (index < 0 || index >= FileCount()) return nullptr;
  return &entries_[static_cast<std::size_t>(index)];
}

// Has three outcomes: without a valid header the table stays empty and is not called damaged; with
// a table that reads well the entries are filled in; and with a header whose table cannot be used,
// everything gathered is dropped and tableDamaged_ is set.
void TPak::ReadDirectory() {
  // A signed setup carries its certificate table after the archive.
  fileLength_ = ArchiveEnd(*file_, file_->Length());
  std::uint8_t raw[kPakHeaderSize];
  if (fileLength_ < static_cast<std::int64_t>(kPakHeaderSize) ||
      !file_->Seek(fileLength_ - static_cast<std::int64_t>(kPakHeaderSize)) ||
      file_->Read(raw, sizeof raw) != sizeof raw)
    return;  // no header: the table stays empty
  header_ = DecodePakHeader(raw);
  if (!header_.HasValidId()) return;
  // A version this reader does not know is a damaged header, read no further.
  const bool checked = header_.Version == kPakVersionChecked;
  bool read = false;
  try {
    // The version selects the table's form. In the checked form the table holds one record more
    // than the header counts, so a FileCount of 10 reads 11 records, and CheckTable takes the last
    // one off again.
    if (header_.Version == kPakVersionBlocks || header_.Version == kPakVersionDataFiles)
      read = ReadBlockTable(fileLength_, raw);
    else if (checked || header_.Version == kPakVersionUnchecked)
      read = ReadTable(fileLength_, header_.FileCount + (checked ? 1u : 0u)) && (!checked || CheckTable(raw));
  } catch (const FormatError&) {
    read = false;  // a record that does not parse
  }
  if (!read) {
    // A table may fail halfway through its records, so whatever was filled in before is cleared.
    // With dataFileCount_ at 0, OpenDataFiles has nothing to look for.
    entries_.clear();
    blocks_.clear();
    dataFileCount_ = 0;
    dataFiles_.clear();
    recordCrcs_.clear();
    damagedRecords_.clear();
    tableDamaged_ = true;
  }
}

// The region ends at the header and consists of a form byte, the table, either raw or LZMA-packed,
// and an 8-byte tail. Returning false refuses the whole table; a single record that disagrees with
// its CRC is only marked in damagedBlocks_ or damagedRecords_.
bool TPak::ReadBlockTable(std::int64_t fileLength, const std::uint8_t* rawHeader) {
  const std::int64_t regionEnd = fileLength - static_cast<std::int64_t>(kPakHeaderSize);
  // In this form TableOffset is the region's length, counted back from the header, and is read as
  // unsigned. ReadTable uses the same field as a position from the start of the file.
  const std::int64_t regionLength = static_cast<std::uint32_t>(header_.TableOffset);
  // The least region is 13 bytes: the form byte, four bytes of table and the 8-byte tail. It also
  // keeps the subtractions of 9 and 4 below from going negative.
  if (regionLength > regionEnd || regionLength < 1 + 4 + 8) return false;
  const std::uint32_t count = header_.FileCount;
  // The region's end: the header's CRC, and the CRC of that.
  std::uint8_t tail[8];
  if (!file_->Seek(regionEnd - 8) || file_->Read(tail, 8) != 8) return false;
  std::uint32_t headerCrc = 0, tailCrc = 0;
  CalcCRC32(rawHeader, kPakHeaderSize, headerCrc);
  CalcCRC32(tail, 4, tailCrc);
  // The first CRC ties the table to this very header, and the second covers the first. Both are
  // compared before a byte of the table is interpreted.
  if (LoadLE32(tail) != headerCrc || LoadLE32(tail + 4) != tailCrc) return false;

  const std::int64_t tableEnd = regionEnd - 8;
  TableReader fileReader(*file_, regionEnd - regionLength, tableEnd);
  const std::uint8_t* form = fileReader.Take(1);
  if (!form || (*form != kTableRaw && *form != kTableLzma)) return false;
  // What lies between the form byte and the tail: 1 + 8 = 9 bytes less than the region.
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
    // From here on, lengths are measured against the unpacked table, so the size test below holds
    // for both forms.
    tableLength = size;
  }
  TableReader& reader = unpacked ? *unpacked : fileReader;
  const std::uint8_t* p = reader.Take(4);
  if (!p) return false;
  // The block count and, with data files, their count and the setup's identity: all checked at the end.
  Buffer leading(p, p + 4);
  const std::uint32_t blockCount = LoadLE32(p);
  const bool dataFiles = header_.Version == kPakVersionDataFiles;
  if (dataFiles) {
    p = reader.Take(kDataFileSectionSize);
    if (!p) return false;
    // Copied out of the window because the next Take may reload it under p, while these bytes are
    // needed again for the check at the end.
    leading.insert(leading.end(), p, p + kDataFileSectionSize);
    dataFileCount_ = LoadLE16(p);
    std::copy_n(p + 2, identity_.size(), identity_.begin());
    // Zero data files is refused as well: this version is only valid with at least one.
    if (dataFileCount_ == 0 || dataFileCount_ > kMaxDataFiles) return false;
  }
  const std::uint32_t recordSize = BlockRecordSize(header_.Version);
  // Every record and its check must fit in what is there before anything is allocated.
  const std::uint64_t least = leading.size() + static_cast<std::uint64_t>(blockCount) * (recordSize + 4) +
                              static_cast<std::uint64_t>(count) * (kBlockEntryFixedSize + 4) + 4;
  // The 4 added to each record is its CRC in the check, and the last 4 is the check's own CRC. The
  // sum is taken in 64 bits, so a block count near 2^32 cannot wrap and slip under the limit.
  if (least > static_cast<std::uint64_t>(tableLength)) return false;

  // Computed CRCs, blocks first and entries after them, in the order the stored check uses. Entry
  // i is therefore found at blockCount + i in both.
  std::vector<std::uint32_t> crcs(static_cast<std::size_t>(blockCount) + count);
  blocks_.resize(blockCount);
  for (std::uint32_t b = 0; b < blockCount; ++b) {
    p = reader.Take(recordSize);
    if (!p) return false;
    CalcCRC32(p, recordSize, crcs[b]);
    blocks_[b] = DecodeBlockRecord(p, header_.Version);
  }
  entries_.resize(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    // An entry record's length follows from its first two bytes, so they are looked at without
    // being taken and the record is then taken whole.
    p = reader.Peek(2);
    if (!p) return false;
    const std::uint32_t size = BlockEntryRecordSize(p);
    p = reader.Take(size);
    if (!p) return false;
    CalcCRC32(p, size, crcs[blockCount + i]);
    entries_[i] = DecodeBlockEntryRecord(p, size);
  }
  // Four bytes for each record and four for the check itself: 3 blocks and 5 entries make 4 * 8 +
  // 4 = 36 bytes.
  const std::uint32_t checkSize = static_cast<std::uint32_t>(4 * crcs.size() + 4);
  p = reader.Take(checkSize);
  if (!p || reader.Peek(1)) return false;  // the check ends the table
  // This CRC runs over the leading counts and the stored record CRCs, not over the records. A
  // flipped byte in a record thus costs only that record, while one in the counts or in the check
  // refuses the table.
  std::uint32_t checkCrc = UpdateCRC32(kCrcRegisterPreset, leading.data(), leading.size());
  checkCrc = UpdateCRC32(checkCrc, p, checkSize - 4) ^ 0xFFFFFFFFu;
  if (checkCrc != LoadLE32(p + checkSize - 4)) return false;
  dataFiles_.resize(dataFileCount_);
  // A length of -1 means not opened yet. BlockIntact refuses blocks in such a file until
  // OpenDataFiles has filled in the length.
  dataFileLengths_.assign(dataFileCount_, -1);
  // What each data file must hold: its header and the blocks whose records are intact.
  dataFileNeeds_.assign(dataFileCount_, kDataFileHeaderSize);
  for (std::uint32_t b = 0; b < blockCount; ++b) {
    const TPakBlock& block = blocks_[b];
    // DataFile 0 stands for the setup file itself, and data files are numbered from 1. Damaged
    // block records are left out, since their offsets could demand a length that no proper file
    // has.
    if (block.DataFile == 0 || block.DataFile > dataFileCount_ || LoadLE32(p + 4 * b) != crcs[b]) continue;
    std::uint64_t& need = dataFileNeeds_[block.DataFile - 1u];
    // A block of 500 bytes at offset 1,000 raises the need to 1,500 if it was lower. The inner
    // minimum caps the offset so that the sum stops at UINT64_MAX instead of wrapping to a small
    // number.
    need = std::max(need,
                    std::min<std::uint64_t>(block.Offset, UINT64_MAX - block.StoredSize) + block.StoredSize);
  }

  // Records the check refuses are refused one by one, so that start-up names
  // the entry; a damaged block record refuses every entry that lies in it.
  damagedBlocks_.resize(blockCount);
  for (std::uint32_t b = 0; b < blockCount; ++b) damagedBlocks_[b] = LoadLE32(p + 4 * b) != crcs[b];
  damagedRecords_.resize(count);
  recordCrcs_.assign(crcs.begin() + blockCount, crcs.end());
  // Running sums that place the blocks end to end in one content space: blocks of 100, 50 and 200
  // bytes give 0, 100, 150, 350. The extra last element is the total, and entry b + 1 is where
  // block b ends.
  blockStarts_.assign(static_cast<std::size_t>(blockCount) + 1, 0);
  for (std::uint32_t b = 0; b < blockCount; ++b) blockStarts_[b + 1] = blockStarts_[b] + blocks_[b].OrigSize;
  verifiedBlocks_.assign(blockCount, false);
  // No byte belongs to two entries: the builder lays the entries out in table
  // order, and an entry that begins before the one before it ends is refused,
  // so that the walks over the entries' blocks below, and at verification,
  // take each block about once.
  std::uint64_t end = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    TPakFile& entry = entries_[i];
    bool intact = LoadLE32(p + 4 * (blockCount + i)) == crcs[blockCount + i];
    // The entry's place in that joint space: offset 10 in a block starting at 100 gives 110. The
    // block number is tested first, because blockStarts_ must not be indexed with a number from a
    // bad record.
    const std::uint64_t start = entry.Block < blockCount ? blockStarts_[entry.Block] + entry.BlockOffset : 0;
    if (entry.OrigSize == 0) {
      entry.Block = kNoBlock;  // an empty entry lies nowhere
    } else if (entry.Block >= blockCount || entry.BlockOffset >= blocks_[entry.Block].OrigSize ||
               entry.OrigSize > blockStarts_[blockCount] - start ||
               start < end) {  // start lies below the end
      // The tests above run in a fixed order: the block number must be valid before blocks_ is
      // indexed, and the offset must lie inside its block before start is subtracted from the
      // total, which then cannot wrap.
      intact = false;
      entry.Block = 0;  // still read as in blocks, never as a raw entry
      entry.BlockOffset = 0;
    } else if (intact) {
      // Only intact entries move the end forward. An entry with a damaged record therefore cannot
      // make the sound one after it look like an overlap.
      end = start + entry.OrigSize;
      // The entry's share of its blocks' stored bytes; a damaged block record refuses it.
      std::uint64_t share = 0;
      // Each step covers the entry's part of one block. With blocks of 100 and 50 bytes stored in
      // 40 and 20, an entry of 110 bytes starting at 30 takes 70 and 40 bytes, for a share of 40 *
      // 70 / 100 + 20 * 40 / 50 = 28 + 16 = 44.
      for (std::uint64_t from = start, b = entry.Block; from < end; ++b) {
        const std::uint64_t inBlock = std::min(end, blockStarts_[b + 1]) - from;
        // A block that claims no content has no bytes for the entry either; dividing by at least 1
        // keeps that case from dividing by zero.
        share += blocks_[b].StoredSize * inBlock / std::max<std::uint32_t>(blocks_[b].OrigSize, 1);
        intact = intact && !damagedBlocks_[b];
        from += inBlock;
      }
      // Integer division can round a tiny entry down to 0: 4 bytes of a 100-byte block stored in
      // 10 give 10 * 4 / 100 = 0. CompSize 0 is the mark of raw storage elsewhere, so the least
      // share is 1.
      entry.CompSize = std::max<std::uint64_t>(share, 1);
    }
    damagedRecords_[i] = !intact;
  }
  return true;
}

// Unpacks a packed table into memory. It succeeds only if the stream yields exactly tableSize
// bytes and then ends; a broken, short or longer stream gives nullopt.
std::optional<Buffer> TPak::UnpackTable(const std::uint8_t* packed, std::size_t size,
                                        std::uint32_t tableSize) {
  Buffer table;
  table.reserve(tableSize);
  LzmaUnpacker unpacker(tableSize);
  const auto append = [&](const std::uint8_t* data, std::size_t n) {
    table.insert(table.end(), data, data + n);
    return true;
  };
  // Each round asks for no more output than is still missing, so the table cannot outgrow the
  // space reserved for it.
  for (std::size_t at = 0;;) {
    const std::size_t before = unpacker.Produced();
    const std::size_t used = unpacker.Unpack(packed + at, size - at, tableSize - before, append);
    at += used;
    if (unpacker.Failed()) return std::nullopt;
    if (unpacker.Produced() == tableSize) {
      // With all output made, one more call that allows no output lets the decoder take in the end
      // of the stream, which Finished reports below.
      unpacker.Unpack(packed + at, size - at, 0, append);
      break;
    }
    // Neither input used nor output made means the stream was cut off; without this exit the loop
    // would turn forever.
    if (used == 0 && unpacker.Produced() == before) break;
  }
  if (!unpacker.Finished()) return std::nullopt;
  return table;
}

// Judges a block by its record alone, without reading its bytes; VerifyBlock compares the content.
// The methods that read a block rely on this having passed, for the bounded OrigSize they allocate
// and for a file that is open.
bool TPak::BlockIntact(std::uint32_t block) const {
  if (block >= blocks_.size() || damagedBlocks_[block]) return false;
  const TPakBlock& b = blocks_[block];
  if (b.OrigSize == 0 || b.OrigSize > kMaxBlockSize) return false;
  // No stream of this length can unpack to more: a claim beyond is not allocated.
  switch (b.Method) {
    case BlockMethod::Raw:
      if (b.StoredSize != b.OrigSize) return false;
      break;
    case BlockMethod::Zlib:
      // Ten stored bytes may claim at most 10 * 1032 + 64 = 10,384 bytes. The multiplication is
      // done in 64 bits so that large stored sizes do not wrap.
      if (b.OrigSize > static_cast<std::uint64_t>(b.StoredSize) * kMaxInflateRatio + 64) return false;
      break;
    case BlockMethod::Lzma:
    case BlockMethod::LzmaX86:
      if (b.OrigSize > static_cast<std::uint64_t>(b.StoredSize) * kMaxLzmaRatio) return false;
      break;
    default:
      return false;
  }
  // Length is -1 while the block's file is not open. StoredSize is compared first, so the
  // subtraction that bounds the offset cannot wrap.
  const std::int64_t length = BlockFileLength(b);
  return length >= 0 && b.StoredSize <= static_cast<std::uint64_t>(length) &&
         b.Offset <= static_cast<std::uint64_t>(length) - b.StoredSize;
}

// Number 0 is the setup file and number n is dataFiles_[n - 1]. Null means the file is not open,
// which callers that have passed BlockIntact need not expect.
File* TPak::BlockFile(const TPakBlock& block) {
  if (block.DataFile == 0) return file_ ? &*file_ : nullptr;
  if (block.DataFile > dataFiles_.size()) return nullptr;
  std::optional<File>& file = dataFiles_[block.DataFile - 1u];
  return file ? &*file : nullptr;
}

std::int64_t TPak::BlockFileLength(const TPakBlock& block) const {
  // The end of the archive caps the length, so a block cannot claim bytes of a certificate table
  // behind it.
  if (block.DataFile == 0) return file_ ? std::min(file_->Length(), fileLength_) : -1;
  if (block.DataFile > dataFiles_.size() || !dataFiles_[block.DataFile - 1u]) return -1;
  return dataFileLengths_[block.DataFile - 1u];
}

// Opens the data files in order and stops at the first one with a problem. Files already accepted
// stay open and are skipped on the next call, so the caller can ask for the file to be supplied
// and simply call again.
std::optional<DataFileProblem> TPak::OpenDataFiles() {
  for (unsigned n = 1; n <= dataFileCount_; ++n) {
    if (dataFiles_[n - 1]) continue;
    DataFileProblem problem;
    problem.FileName = DataFilePath(fileName_, n);
    std::optional<File> file =
        File::Open(problem.FileName, FileAccess::Read, FileShare::Shared, FileCreation::OpenExisting);
    if (!file) return problem;
    const std::uint64_t needed = dataFileNeeds_[n - 1];
    const std::int64_t length = file->Length();
    std::uint8_t raw[kDataFileHeaderSize];
    if (length < static_cast<std::int64_t>(kDataFileHeaderSize) || !file->Seek(0) ||
        file->Read(raw, sizeof raw) != sizeof raw) {
      problem.What = DataFileProblem::Kind::Short;
      problem.Have = static_cast<std::uint64_t>(std::max<std::int64_t>(length, 0));
      // The file is too short to state its own length, so the size wanted comes from the blocks
      // the table places in it.
      problem.Want = needed;
      return problem;
    }
    const std::optional<TDataFileHeader> header = DecodeDataFileHeader(raw);
    // The kind is set ahead of each test, so that a plain return reports the test that failed.
    problem.What = DataFileProblem::Kind::Damaged;
    if (!header) return problem;
    problem.What = DataFileProblem::Kind::Foreign;
    // The identity ties the file to this setup and the number to its place in the set, so two data
    // files with swapped names are refused as well.
    if (header->Identity != identity_ || header->Number != n) return problem;
    problem.What = DataFileProblem::Kind::Damaged;
    // The length in the file's header must cover every intact block the table puts there, and it
    // must fit the signed number it is kept in.
    if (header->Length < needed || header->Length > INT64_MAX) return problem;
    problem.What = DataFileProblem::Kind::Short;
    problem.Have = static_cast<std::uint64_t>(length);
    problem.Want = header->Length;
    if (problem.Have < problem.Want) return problem;
    // Bytes after the end its header gives are never read; a longer file is still the one written.
    dataFiles_[n - 1] = std::move(file);
    // The length kept is the one from the header, not the file's real size, so BlockIntact
    // confines blocks to what was written.
    dataFileLengths_[n - 1] = static_cast<std::int64_t>(header->Length);
  }
  return std::nullopt;
}

// Compares the CRC of the stored bytes without unpacking them. The result is remembered, and
// reading a zlib or LZMA block to its end sets the same flag, so a block checked either way is not
// read again here.
bool TPak::VerifyBlock(std::uint32_t block) {
  if (!BlockIntact(block)) return false;
  if (verifiedBlocks_[block]) return true;
  const TPakBlock& b = blocks_[block];
  File* file = BlockFile(b);
  if (!file->Seek(static_cast<std::int64_t>(b.Offset))) return false;
  Buffer chunk(std::min<std::size_t>(b.StoredSize, kStreamChunk));
  std::uint32_t crcRegister = kCrcRegisterPreset;
  for (std::uint32_t left = b.StoredSize; left > 0;) {
    const std::size_t n = std::min<std::size_t>(left, chunk.size());
    if (file->Read(chunk.data(), n) != n) return false;
    crcRegister = UpdateCRC32(crcRegister, chunk.data(), n);
    left -= static_cast<std::uint32_t>(n);
  }
  verifiedBlocks_[block] = (crcRegister ^ 0xFFFFFFFFu) == b.CRC;
  return verifiedBlocks_[block];
}

// An LZMA block being unpacked front to back. It stays between reads, so that
// the entries of a solid block, read in order, unpack it once.
struct TPak::LzmaStream {
  // The filter exists only for the method that needs it, and ReadLzmaBlock chooses its path by
  // whether it is there.
  LzmaStream(std::uint32_t block, const TPakBlock& b) : Block(block), Unpacker(b.OrigSize) {
    if (b.Method == BlockMethod::LzmaX86) Unfilter.emplace();
  }
  std::uint32_t Block;
  LzmaUnpacker Unpacker;
  std::optional<X86Unfilter> Unfilter;
  std::uint64_t Emitted = 0;  // content handed on or passed over
  // Stored bytes loaded so far, and at the same time the offset of the next chunk within the
  // block.
  std::uint32_t StoredRead = 0;
  std::uint32_t CrcRegister = kCrcRegisterPreset;
  Buffer Input;
  // Input before this position has been consumed. When it equals the input's size, the next chunk
  // may be loaded.
  std::size_t InputAt = 0;
  bool Checked = false;  // the whole block was checked against its stored CRC
  // Set after a failed read, when decoder, filter and Emitted may no longer agree; ReadLzmaBlock
  // then starts a new stream instead of resuming.
  bool Broken = false;
};

// Defined here rather than in the class because lzma_ owns an LzmaStream, and its deletion needs
// the complete type.
TPak::~TPak() = default;

// Returns a block's whole content from a cache of one block, so neighbouring entries in it unpack
// it once. The pointer holds until another block is asked for. The caller must have passed
// BlockIntact.
const Buffer* TPak::ZlibBlockContent(std::uint32_t block) {
  if (cachedBlock_ == block) return &cache_;
  // The cache is disowned before it is overwritten, so a failure on the way cannot leave half a
  // block behind under a valid number.
  cachedBlock_ = kNoBlock;
  const TPakBlock& b = blocks_[block];
  cache_.resize(b.OrigSize);
  File* file = BlockFile(b);
  if (!file->Seek(static_cast<std::int64_t>(b.Offset))) return nullptr;
  Inflater inflater(cache_.data(), cache_.size());
  Buffer chunk(std::min<std::size_t>(b.StoredSize, kStreamChunk));
  std::uint32_t crcRegister = kCrcRegisterPreset;
  for (std::uint32_t done = 0; done < b.StoredSize;) {
    const std::size_t n = std::min<std::size_t>(b.StoredSize - done, kStreamChunk);
    if (file->Read(chunk.data(), n) != n) return nullptr;
    crcRegister = UpdateCRC32(crcRegister, chunk.data(), n);
    if (!inflater.Feed(chunk.data(), n)) return nullptr;
    done += static_cast<std::uint32_t>(n);
  }
  if ((crcRegister ^ 0xFFFFFFFFu) != b.CRC) return nullptr;
  // The flag speaks of the stored bytes only, so it is set as soon as their CRC matches, even if
  // the stream then turns out to have the wrong length.
  verifiedBlocks_[block] = true;
  if (!inflater.Finished() || inflater.TotalOut() != b.OrigSize) return nullptr;
  cachedBlock_ = block;
  return &cache_;
}

// Replaces the input with the next chunk and carries the block's CRC along. Input not yet consumed
// is lost, so during decoding it is called only once InputAt has reached the end. False means no
// bytes are left or the read failed.
bool TPak::ReadLzmaInput(LzmaStream& stream) {
  const TPakBlock& b = blocks_[stream.Block];
  if (stream.StoredRead == b.StoredSize) return false;
  const std::size_t n = std::min<std::size_t>(b.StoredSize - stream.StoredRead, kStreamChunk);
  stream.Input.resize(n);
  stream.InputAt = 0;
  File* file = BlockFile(b);
  // The position is set for each chunk because the stream outlives a single call, and other reads
  // of the same file may have moved it in between.
  if (!file || !file->Seek(static_cast<std::int64_t>(b.Offset + stream.StoredRead)) ||
      file->Read(stream.Input.data(), n) != n)
    return false;
  stream.CrcRegister = UpdateCRC32(stream.CrcRegister, stream.Input.data(), n);
  stream.StoredRead += static_cast<std::uint32_t>(n);
  return true;
}

// With everything out, the stream must end there, and the block's stored bytes must be whole and match.
bool TPak::FinishLzmaStream(LzmaStream& stream) {
  if (stream.Checked) return true;
  const TPakBlock& b = blocks_[stream.Block];
  const auto nothing = [](const std::uint8_t*, std::size_t) { return true; };
  // The decoder is run with no output allowed: it may only consume the end of the stream. Content
  // beyond OrigSize stops it without progress and counts as damage.
  while (!stream.Unpacker.Finished()) {
    if (stream.InputAt == stream.Input.size() && stream.StoredRead < b.StoredSize && !ReadLzmaInput(stream))
      return false;
    const std::size_t used = stream.Unpacker.Unpack(stream.Input.data() + stream.InputAt,
                                                    stream.Input.size() - stream.InputAt, 0, nothing);
    stream.InputAt += used;
    if (stream.Unpacker.Failed() || (used == 0 && !stream.Unpacker.Finished())) return false;
  }
  // Bytes stored behind the end of the stream are not decoded, but the block's CRC covers all of
  // StoredSize, so they must still pass through it.
  while (stream.StoredRead < b.StoredSize)
    if (!ReadLzmaInput(stream)) return false;
  if ((stream.CrcRegister ^ 0xFFFFFFFFu) != b.CRC) return false;
  stream.Checked = true;
  verifiedBlocks_[stream.Block] = true;
  return true;
}

// Hands content from offset to offset + length to the sink, resuming the kept stream where it can.
// Each round passes on what the filter has ready, refills the input if it is used up and decodes a
// little more.
TPak::StreamOutcome TPak::ReadLzmaBlock(std::uint32_t block, std::uint64_t offset, std::uint64_t length,
                                        const Sink& sink) {
  const TPakBlock& b = blocks_[block];
  // The stream only runs forwards. If 500 bytes have been emitted, a read at 800 goes on and
  // passes over 300, while a read at 200 starts the block from its beginning.
  if (!lzma_ || lzma_->Block != block || lzma_->Emitted > offset || lzma_->Broken)
    lzma_ = std::make_unique<LzmaStream>(block, b);
  LzmaStream& stream = *lzma_;
  const std::uint64_t target = offset + length;
  bool sinkFailed = false;
  // Content before offset is passed over; the caller never asks past target.
  const auto route = [&](const std::uint8_t* data, std::size_t n) {
    const std::uint64_t at = stream.Emitted;
    stream.Emitted += n;
    if (at + n <= offset) return true;
    // If 50 bytes arrive at position 100 and the read begins at 130, the first 30 are skipped and
    // 20 reach the sink. A piece that ends at or before offset has already returned above.
    const std::size_t skip = at < offset ? static_cast<std::size_t>(offset - at) : 0;
    sinkFailed = !sink(data + skip, n - skip);
    return !sinkFailed;
  };
  // A refusing sink also ends the stream's use: Emitted already counts the piece it refused, so
  // resuming would skip it.
  const auto broken = [&](StreamOutcome outcome) {
    stream.Broken = true;
    return outcome;
  };
  while (stream.Emitted < target) {
    if (stream.Unfilter) {
      // Bytes the filter already holds as final go out first; decoding more is needed only if they
      // do not reach the target.
      stream.Unfilter->Take(std::min<std::uint64_t>(target - stream.Emitted, kStreamChunk), route);
      if (sinkFailed) return broken(StreamOutcome::SinkFailed);
      if (stream.Emitted == target) break;
    }
    const std::uint64_t decoded = stream.Unpacker.Produced();
    if (decoded == b.OrigSize) {
      // All out of the decoder but not yet handed on: only the filter's last bytes can wait so.
      if (!stream.Unfilter || !FinishLzmaStream(stream)) return broken(StreamOutcome::Damaged);
      // Finish releases the bytes held back for a possible continuation. It comes after the
      // block's CRC has been confirmed, and the next round hands them out.
      stream.Unfilter->Finish();
      continue;
    }
    if (stream.InputAt == stream.Input.size() && stream.StoredRead < b.StoredSize && !ReadLzmaInput(stream))
      return broken(StreamOutcome::Damaged);
    // Through the filter the decoder runs a little ahead, since a byte is final only once the walk is past
    // it.
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(
        kStreamChunk, stream.Unfilter ? b.OrigSize - decoded : target - stream.Emitted));
    const std::size_t used =
        stream.Unpacker.Unpack(stream.Input.data() + stream.InputAt, stream.Input.size() - stream.InputAt,
                               wanted, [&](const std::uint8_t* data, std::size_t n) {
                                 if (!stream.Unfilter) return route(data, n);
                                 stream.Unfilter->Put(data, n);
                                 return true;
                               });
    stream.InputAt += used;
    if (sinkFailed) return broken(StreamOutcome::SinkFailed);
    if (stream.Unpacker.Failed()) return broken(StreamOutcome::Damaged);
    // No input used and no output made, although the input was refilled where possible: the stream
    // ends before its claimed size.
    if (used == 0 && stream.Unpacker.Produced() == decoded) return broken(StreamOutcome::Damaged);
  }
  // The block's own CRC can be compared only when its last byte has gone out. A read that stops
  // earlier relies on the CRC of the entry, which StreamFromBlocks compares.
  if (stream.Emitted == b.OrigSize && !FinishLzmaStream(stream)) return broken(StreamOutcome::Damaged);
  return StreamOutcome::Done;
}

// Dispatches by method. The range must lie inside the block, which StreamFromBlocks ensures by
// cutting the entry at block ends; the zlib branch indexes the content without a further test.
TPak::StreamOutcome TPak::ReadBlock(std::uint32_t block, std::uint64_t offset, std::uint64_t length,
                                    const Sink& sink) {
  if (!BlockIntact(block)) return StreamOutcome::Damaged;
  const TPakBlock& b = blocks_[block];
  switch (b.Method) {
    case BlockMethod::Lzma:
    case BlockMethod::LzmaX86:
      return ReadLzmaBlock(block, offset, length, sink);
    case BlockMethod::Zlib: {
      // zlib's blocks are small (its window is 32 KiB): unpacked whole and kept.
      const Buffer* content = ZlibBlockContent(block);
      if (!content) return StreamOutcome::Damaged;
      for (std::uint64_t done = 0; done < length;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, kStreamChunk));
        if (!sink(content->data() + offset + done, n)) return StreamOutcome::SinkFailed;
        done += n;
      }
      return StreamOutcome::Done;
    }
    default: {  // raw: read where it lies, checked by the entry's CRC
      File* file = BlockFile(b);
      Buffer chunk(static_cast<std::size_t>(std::min<std::uint64_t>(length, kStreamChunk)));
      for (std::uint64_t done = 0; done < length;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, kStreamChunk));
        if (!file->Seek(static_cast<std::int64_t>(b.Offset + offset + done)) ||
            file->Read(chunk.data(), n) != n)
          return StreamOutcome::Damaged;
        if (!sink(chunk.data(), n)) return StreamOutcome::SinkFailed;
        done += n;
      }
      return StreamOutcome::Done;
    }
  }
}

TPak::StreamOutcome TPak::StreamFromBlocks(const TPakFile& entry, const Sink& sink) {
  std::uint32_t crcRegister = kCrcRegisterPreset;
  std::uint64_t offset = entry.BlockOffset;
  // The sink must not read from this archive: a block it is handed a piece of is still being read.
  const auto checked = [&](const std::uint8_t* data, std::size_t n) {
    crcRegister = UpdateCRC32(crcRegister, data, n);
    return sink(data, n);
  };
  std::uint32_t block = entry.Block;
  for (std::uint64_t left = entry.OrigSize; left > 0; ++block) {
    if (block >= blocks_.size() || offset >= blocks_[block].OrigSize) return StreamOutcome::Damaged;
    // An entry runs on from block to block, and only the first piece starts at an offset. With
    // 100-byte blocks, 150 bytes at offset 80 are read as 20, 100 and 30.
    const std::uint64_t take = std::min<std::uint64_t>(left, blocks_[block].OrigSize - offset);
    const StreamOutcome outcome = ReadBlock(block, offset, take, checked);
    if (outcome != StreamOutcome::Done) return outcome;
    left -= take;
    offset = 0;
  }
  // The verdict comes after the sink has received everything, so its content counts only if the
  // outcome is Done.
  return (crcRegister ^ 0xFFFFFFFFu) == entry.CRC ? StreamOutcome::Done : StreamOutcome::Damaged;
}

// Reads the table of entries with stored bytes of their own. TableOffset is a position from the
// start of the file here, and the records run from it towards the header.
bool TPak::ReadTable(std::int64_t fileLength, std::uint32_t records) {
  const std::int64_t tableEnd = fileLength - static_cast<std::int64_t>(kPakHeaderSize);
  const std::int64_t tableStart = header_.TableOffset;
  // Every count and offset is checked against the bytes that are there before anything is allocated.
  if (tableStart < 0 || tableStart > tableEnd) return false;
  if (static_cast<std::int64_t>(records) * kPakRecordFixedSize > tableEnd - tableStart) return false;
  TableReader reader(*file_, tableStart, tableEnd);
  entries_.resize(records);
  recordCrcs_.resize(records);
  // Records start out unmarked. CheckTable marks the bad ones later; in the unchecked version
  // nothing does, and each record that parses is accepted.
  damagedRecords_.assign(records, false);
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    // The name's length first, then the record it sizes; the region's end
    // is checked by the table reader, each field by the record reader.
    const std::uint8_t* p = reader.Peek(2);
    if (!p) return false;
    const std::uint32_t recordSize = PakRecordSize(p);
    p = reader.Take(recordSize);
    if (!p) return false;
    CalcCRC32(p, recordSize, recordCrcs_[i]);
    entries_[i] = DecodePakRecord(p, recordSize);
  }
  return true;
}

// The last record is the check of the others and of the header; it is taken
// off the table once read. Records it disagrees with are refused one by one,
// so that start-up names the entry; a check that cannot be read leaves no
// record to trust.
bool TPak::CheckTable(const std::uint8_t* rawHeader) {
  // ReadDirectory asked for one record more than the header counts, so there is at least one and
  // the subtraction cannot wrap.
  const std::size_t count = entries_.size() - 1;
  if (!IsTableCheckRecord(entries_.back(), count)) return false;
  // The check is stored like any entry, so ReadStored fetches it and compares its CRC. This is why
  // its record must still be in the table at this point.
  const std::optional<Buffer> stored = ReadStored(static_cast<int>(count));
  if (!stored) return false;
  const TableCheck check = DecodeTableCheck(*stored, count);
  for (std::size_t i = 0; i < count; ++i) damagedRecords_[i] = check.RecordCrcs[i] != recordCrcs_[i];
  std::uint32_t headerCrc = 0;
  CalcCRC32(rawHeader, kPakHeaderSize, headerCrc);
  if (check.HeaderCrc != headerCrc) return false;
  // The three lists run in parallel by index, so the check's place is removed from each of them.
  entries_.pop_back();
  recordCrcs_.pop_back();
  damagedRecords_.pop_back();
  return true;
}

// An index beyond the flags counts as intact, because entries made by AddEntry get no flag.
bool TPak::RecordIntact(int index) const {
  return Entry(index) && (static_cast<std::size_t>(index) >= damagedRecords_.size() ||
                          !damagedRecords_[static_cast<std::size_t>(index)]);
}

bool TPak::StoredBytesInFile(const TPakFile& entry) const {
  // Without a file the length is -1, which no entry with an offset of 0 or more can satisfy. The
  // sum is formed in 64 bits, where a signed 32-bit offset and a stored length cannot overflow.
  const std::int64_t length = file_ ? std::min(file_->Length(), fileLength_) : -1;
  return entry.Offset >= 0 &&
         static_cast<std::int64_t>(entry.Offset) + static_cast<std::int64_t>(entry.StoredLength()) <= length;
}

// Returns the bytes as they lie in the file, still packed, once their CRC matches. Entries in
// blocks have no such bytes of their own and give nullopt. Size and place are checked before the
// buffer is allocated.
std::optional<Buffer> TPak::ReadStored(int index) {
  const TPakFile* entry = Entry(index);
  if (!entry || entry->InBlocks() || !RecordIntact(index) || entry->ClaimsImpossibleSize() || !file_ ||
      !StoredBytesInFile(*entry))
    return std::nullopt;
  Buffer stored(entry->StoredLength());
  if (!file_->Seek(entry->Offset) || file_->Read(stored.data(), stored.size()) != stored.size())
    return std::nullopt;
  std::uint32_t crc = 0;
  if (!CalcCRC32(stored.data(), stored.size(), crc) || crc != entry->CRC) return std::nullopt;
  return stored;
}

void TPak::ReportSizeMismatch(const TPakFile& entry, std::uint64_t inflated) const {
  Channel().Tell(entry.Name + "\r\r" + "Error: DecompSize - " + std::to_string(inflated) + " OrigSize - " +
                     std::to_string(entry.OrigSize),
                 "Error");
}

// Unpacks an entry into memory. Damage and a wrong size give nullopt, but a stream that does not
// decode although its stored bytes matched their CRC throws FormatError.
std::optional<Buffer> TPak::ExtractEntry(int index) {
  const TPakFile* inBlocks = Entry(index);
  if (inBlocks && inBlocks->InBlocks()) {
    // Grown as the blocks unpack: a record's size claim alone allocates nothing.
    Buffer content;
    if (!RecordIntact(index) || StreamFromBlocks(*inBlocks, [&](const std::uint8_t* data, std::size_t n) {
                                  content.insert(content.end(), data, data + n);
                                  return true;
                                }) != StreamOutcome::Done)
      return std::nullopt;
    return content;
  }
  std::optional<Buffer> stored = ReadStored(index);
  if (!stored) return std::nullopt;
  const TPakFile& entry = entries_[static_cast<std::size_t>(index)];
  // An empty entry yields nullopt here, the same as a failure. ReadContent is the method that
  // tells the two apart.
  if (entry.OrigSize == 0) return std::nullopt;
  if (entry.CompSize == 0) return stored;  // raw: the stored bytes are the content

  // A size that no deflate stream of this length can reach is not allocated;
  // the stream is only measured, for the report.
  const bool plausible = entry.OrigSize <= static_cast<std::uint64_t>(entry.CompSize) * kMaxInflateRatio + 64;
  // For 100 stored bytes the limit is 103,264. Above it the buffer is empty, and the inflater only
  // counts its output so that the mismatch report can give the real size.
  Buffer content(plausible ? entry.OrigSize : 0);
  Inflater inflater(content.data(), content.size());
  inflater.Feed(stored->data(), stored->size());
  if (!inflater.Finished())
    throw FormatError("Cannot decompress archive entry " + entry.Name + ": " + inflater.ErrorText());
  if (inflater.TotalOut() != entry.OrigSize) {
    ReportSizeMismatch(entry, inflater.TotalOut());
    return std::nullopt;
  }
  return content;
}

// Like ExtractEntry, except that an empty entry gives an empty buffer if its record, or its stored
// data in a table without blocks, is in order.
std::optional<Buffer> TPak::ReadContent(int index) {
  const TPakFile* entry = Entry(index);
  if (entry && entry->OrigSize == 0) {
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
    // Group and length are compared first, which spares the lower-casing for names that cannot
    // match. The first match in table order wins.
    if (entry.Group != group || entry.Name.size() != wanted.size()) continue;
    if (platform::AnsiLowerCase(entry.Name) != wanted) continue;
    // Entries read by name are held whole: they never come near 4 GiB.
    size = static_cast<std::uint32_t>(std::min<std::uint64_t>(entry.OrigSize, UINT32_MAX));
    return ExtractEntry(static_cast<int>(i));
  }
  return std::nullopt;
}

bool TPak::FirstIndexInGroup(std::uint16_t group, int& index) {
  cursor_ = 0;
  return NextIndexInGroup(group, index);
}

// Continues from cursor_, which FirstIndexInGroup resets. When nothing more is found, index and
// cursor_ keep their values, so a further call returns false again.
bool TPak::NextIndexInGroup(std::uint16_t group, int& index) {
  for (int i = cursor_; i < FileCount(); ++i) {
    if (entries_[static_cast<std::size_t>(i)].Group == group) {
      index = i;
      cursor_ = i + 1;
      return true;
    }
  }
  return false;
}

void TPak::ForEachInGroup(std::uint16_t group, const std::function<void(int)>& callback) {
  if (!callback) return;
  int index = 0;
  // The walk uses the shared cursor_, so a callback that itself calls FirstIndexInGroup or
  // NextIndexInGroup changes where this loop goes on.
  for (bool found = FirstIndexInGroup(group, index); found; found = NextIndexInGroup(group, index))
    callback(index);
}

// Feeds an entry's stored bytes through the CRC and, if given, to take. The caller must have
// checked the file and StoredBytesInFile. False may mean a failed read or a refusal by take, so a
// caller that cares keeps its own flag.
bool TPak::ReadStoredChunks(const TPakFile& entry, std::uint32_t& crcRegister,
                            const std::function<bool(const std::uint8_t*, std::size_t)>& take) {
  if (!file_->Seek(entry.Offset)) return false;
  Buffer chunk(std::min<std::size_t>(entry.StoredLength(), kStreamChunk));
  for (std::uint32_t left = entry.StoredLength(); left > 0;) {
    const std::size_t n = std::min<std::size_t>(left, chunk.size());
    if (file_->Read(chunk.data(), n) != n) return false;
    crcRegister = UpdateCRC32(crcRegister, chunk.data(), n);
    if (take && !take(chunk.data(), n)) return false;
    left -= static_cast<std::uint32_t>(n);
  }
  return true;
}

bool TPak::VerifyEntry(int index) {
  const TPakFile* entry = Entry(index);
  // Empty entries count as not verified. For an entry in blocks, an intact record with content
  // also guarantees a valid block number, which the lookup in blockStarts_ relies on.
  if (!entry || !RecordIntact(index) || entry->ClaimsImpossibleSize() || entry->OrigSize == 0) return false;
  if (entry->InBlocks()) {
    // Every block the entry lies in; each is read once however many entries share it.
    const std::uint64_t end = blockStarts_[entry->Block] + entry->BlockOffset + entry->OrigSize;
    // With blocks starting at 0, 100 and 150, an entry from 30 to 140 checks the first two; the
    // third starts behind its end.
    for (std::uint32_t block = entry->Block; block < blocks_.size() && blockStarts_[block] < end; ++block) {
      if (VerifyBlock(block)) continue;
      const unsigned dataFile = blocks_[block].DataFile;
      // Remembers which file holds the bad block, so that the user can be told whether the setup
      // or one of its data files needs replacing.
      lastDamagedFile_ = dataFile == 0 ? fileName_ : DataFilePath(fileName_, dataFile);
      return false;
    }
    return true;
  }
  if (!file_ || !StoredBytesInFile(*entry)) return false;
  // A large entry of an older setup carries CRC 0: it is not checked.
  if (entry->OrigSize >= LargeEntryLimit && entry->CRC == 0) return true;
  std::uint32_t crcRegister = kCrcRegisterPreset;
  return ReadStoredChunks(*entry, crcRegister, nullptr) && (crcRegister ^ 0xFFFFFFFFu) == entry->CRC;
}

TPak::StreamOutcome TPak::StreamEntry(int index,
                                      const std::function<bool(const std::uint8_t*, std::size_t)>& sink) {
  const TPakFile* entry = Entry(index);
  if (entry && entry->InBlocks())
    return RecordIntact(index) && file_ ? StreamFromBlocks(*entry, sink) : StreamOutcome::Damaged;
  if (!entry || !RecordIntact(index) || entry->ClaimsImpossibleSize() || !file_ || !StoredBytesInFile(*entry))
    return StreamOutcome::Damaged;
  if (entry->OrigSize == 0) return StreamOutcome::Done;
  // Content past the recorded size is measured for the report, never handed on.
  std::uint64_t handed = 0;
  bool sinkFailed = false;
  const auto take = [&](const std::uint8_t* data, std::size_t n) {
    // With an OrigSize of 1,000 and 900 bytes handed on, a piece of 300 passes 100 and drops 200.
    // The inflater still counts all of them, which exposes the mismatch below. Handed cannot
    // exceed OrigSize, so the subtraction does not wrap.
    const std::size_t allowed =
        static_cast<std::size_t>(std::min<std::uint64_t>(n, entry->OrigSize - handed));
    handed += allowed;
    if (allowed > 0 && !sink(data, allowed)) sinkFailed = true;
    return !sinkFailed;
  };
  const bool compressed = entry->CompSize != 0;
  std::optional<Inflater> inflater;
  if (compressed) inflater.emplace(take, std::min<std::size_t>(entry->OrigSize, kStreamChunk));
  std::uint32_t crcRegister = kCrcRegisterPreset;
  const bool read = ReadStoredChunks(*entry, crcRegister, [&](const std::uint8_t* data, std::size_t n) {
    return compressed ? inflater->Feed(data, n) : take(data, n);
  });
  // Tested before read, because a refusing sink makes ReadStoredChunks return false too and would
  // otherwise be reported as damage.
  if (sinkFailed) return StreamOutcome::SinkFailed;
  if (!read) return StreamOutcome::Damaged;
  // A large entry stored with CRC 0 comes from a setup that kept none.
  const bool crcKept = entry->CRC != 0 || entry->OrigSize < LargeEntryLimit;
  // The comparison comes after the sink has the content, unlike in ExtractEntry, where it comes
  // first. Whoever supplied the sink must discard what it got unless the outcome is Done.
  if (crcKept && (crcRegister ^ 0xFFFFFFFFu) != entry->CRC) return StreamOutcome::Damaged;
  if (!compressed) return StreamOutcome::Done;
  if (!inflater->Finished()) return StreamOutcome::Damaged;
  if (inflater->TotalOut() != entry->OrigSize) {
    ReportSizeMismatch(*entry, inflater->TotalOut());
    return StreamOutcome::Damaged;
  }
  return StreamOutcome::Done;
}

int TPak::CountGroupedEntries() const {
  return static_cast<int>(
      std::count_if(entries_.begin(), entries_.end(), [](const TPakFile& e) { return e.Group != 0; }));
}

int TPak::CountInGroup(std::uint16_t group) const {
  return static_cast<int>(std::count_if(entries_.begin(), entries_.end(),
                                        [group](const TPakFile& e) { return e.Group == group; }));
}

// Reads part of an entry's stored bytes, packed if the entry is. No CRC is compared, since it
// covers only the whole; ReadPackedEntry does that itself.
bool TPak::ReadStoredRange(int index, std::uint32_t offset, void* destination, std::uint32_t size) {
  const TPakFile* entry = Entry(index);
  if (!entry || entry->InBlocks() || !RecordIntact(index) || entry->ClaimsImpossibleSize() || !file_ ||
      !StoredBytesInFile(*entry))
    return false;
  // Added in 64 bits: in 32 bits, an offset of 4,294,967,295 and a size of 2 would wrap to 1 and
  // pass.
  if (static_cast<std::uint64_t>(offset) + size > entry->StoredLength()) return false;
  return file_->Seek(static_cast<std::int64_t>(entry->Offset) + offset) &&
         file_->Read(destination, size) == size;
}

// Takes an entry out in its stored form, so that WritePackedEntry can put it into another archive
// without unpacking and packing it again. Entries in blocks and those at or above LargeEntryLimit
// are refused.
std::optional<PackedEntry> TPak::ReadPackedEntry(int index) {
  const TPakFile* entry = Entry(index);
  if (!entry || entry->InBlocks() || entry->OrigSize >= LargeEntryLimit) return std::nullopt;
  PackedEntry packed;
  packed.OrigSize = entry->OrigSize;
  packed.CompSize = entry->CompSize;
  packed.CRC = entry->CRC;
  packed.Stored.resize(entry->StoredLength());
  if (!ReadStoredRange(index, 0, packed.Stored.data(), static_cast<std::uint32_t>(packed.Stored.size())))
    return std::nullopt;
  std::uint32_t crc = 0;
  if (!packed.Stored.empty() &&
      (!CalcCRC32(packed.Stored.data(), packed.Stored.size(), crc) || crc != entry->CRC))
    return std::nullopt;
  return packed;
}

TPakFile NewPakEntry(const AnsiString& name, std::uint16_t group, std::size_t count) {
  // Count is the number of entries already there. Refusing a further one at the limit keeps the
  // 16-bit count in the header from being cut short by WriteDirectory.
  if (count >= kMaxPakEntries)
    throw FormatError("A setup archive holds at most 65535 entries; cannot add " + name);
  if (name.size() > kMaxRecordString) throw FormatError("Entry name too long: " + name.substr(0, 40) + "...");
  TPakFile entry;
  entry.Name = name;
  entry.Group = group;
  return entry;
}

// Only makes the record; sizes, CRC and offset stay unset until one of the write methods is called
// with the index returned here.
int TPak::AddEntry(const AnsiString& name, const AnsiString& sourceFile, std::uint16_t group) {
  TPakFile entry = NewPakEntry(name, group, entries_.size());
  entry.SourceFile = sourceFile;
  entries_.push_back(std::move(entry));
  return FileCount() - 1;
}

// Packs the data and enters sizes and CRC in the record. The offset is still missing afterwards:
// AppendStored sets it when the bytes go into the file.
std::optional<Buffer> TPak::PackEntry(int index, const std::uint8_t* data, std::size_t size) {
  if (index < 0 || index >= FileCount()) return std::nullopt;
  TPakFile& entry = entries_[static_cast<std::size_t>(index)];
  PackedEntry packed = PackContent(data, size);
  entry.OrigSize = packed.OrigSize;
  entry.CompSize = packed.CompSize;
  entry.CRC = packed.CRC;
  if (packed.Stored.empty()) return std::nullopt;
  return std::move(packed.Stored);
}

std::optional<Buffer> TPak::PackSourceFile(int index) {
  if (index < 0 || index >= FileCount()) return std::nullopt;
  TPakFile& entry = entries_[static_cast<std::size_t>(index)];
  std::uint32_t size = 0;
  std::optional<Buffer> data = LoadWholeFile(entry.SourceFile, size);
  if (!data) return std::nullopt;
  // Large content is kept as it is, marked by CompSize 0, so the loaded buffer itself is what gets
  // stored.
  if (size >= LargeEntryLimit) {
    entry.OrigSize = size;
    entry.CompSize = 0;
    CalcCRC32(data->data(), size, entry.CRC);
    return data;
  }
  return PackEntry(index, data->data(), data->size());
}

bool TPak::AppendStored(TPakFile& entry, const Buffer& stored) {
  const std::int64_t end = file_ ? file_->SeekEnd() : -1;
  // The end of the new bytes must still fit a signed 32-bit offset. The record gets its offset
  // only after this test, and the write starts where SeekEnd left the position.
  if (end < 0 || end + static_cast<std::int64_t>(stored.size()) > INT32_MAX) return false;
  entry.Offset = static_cast<std::int32_t>(end);
  return file_->Write(stored.data(), stored.size()) == stored.size();
}

bool TPak::WriteEntry(int index, const std::uint8_t* data, std::size_t size) {
  std::optional<Buffer> stored = PackEntry(index, data, size);
  return stored && AppendStored(entries_[static_cast<std::size_t>(index)], *stored);
}

bool TPak::WritePackedEntry(int index, const PackedEntry& packed) {
  if (index < 0 || index >= FileCount()) return false;
  TPakFile& entry = entries_[static_cast<std::size_t>(index)];
  entry.OrigSize = packed.OrigSize;
  entry.CompSize = packed.CompSize;
  entry.CRC = packed.CRC;
  return !packed.Stored.empty() && AppendStored(entry, packed.Stored);
}

// Stores size bytes from a callback in chunks, without holding them all. A callback that delivers
// less than asked ends it with false; chunks written before that stay in the file.
bool TPak::WriteRawEntry(int index, std::uint32_t size,
                         const std::function<std::size_t(std::uint8_t*, std::size_t)>& read) {
  if (index < 0 || index >= FileCount() || size == 0) return false;
  TPakFile& entry = entries_[static_cast<std::size_t>(index)];
  const std::int64_t end = file_ ? file_->SeekEnd() : -1;
  if (end < 0 || end + static_cast<std::int64_t>(size) > INT32_MAX) return false;
  entry.OrigSize = size;
  entry.CompSize = 0;
  entry.Offset = static_cast<std::int32_t>(end);
  Buffer chunk(std::min<std::size_t>(size, kStreamChunk));
  std::uint32_t crcRegister = kCrcRegisterPreset;
  for (std::uint32_t left = size; left > 0;) {
    const std::size_t n = std::min<std::size_t>(left, chunk.size());
    // Each write continues where the last one ended, so the callback must not move this file's
    // position.
    if (read(chunk.data(), n) != n || file_->Write(chunk.data(), n) != n) return false;
    crcRegister = UpdateCRC32(crcRegister, chunk.data(), n);
    left -= static_cast<std::uint32_t>(n);
  }
  entry.CRC = crcRegister ^ 0xFFFFFFFFu;
  return true;
}

bool TPak::WriteEntryFromFile(int index) {
  if (index < 0 || index >= FileCount()) return false;
  TPakFile& entry = entries_[static_cast<std::size_t>(index)];
  // Large sources are streamed: they are stored as they are and never held in memory.
  auto source = File::Open(entry.SourceFile, FileAccess::Read, FileShare::Shared, FileCreation::OpenExisting);
  if (!source) throw IoError("Cannot open file", entry.SourceFile);
  const std::int64_t length = source->Length();
  if (length > UINT32_MAX) throw IoError("File too large for a setup archive", entry.SourceFile);
  // A failed Length is negative and does not enter this branch; LoadWholeFile meets it again
  // further down and returns nothing.
  if (length >= static_cast<std::int64_t>(LargeEntryLimit))
    return WriteRawEntry(index, static_cast<std::uint32_t>(length),
                         [&](std::uint8_t* data, std::size_t n) { return source->Read(data, n); });
  // Closed first, because PackSourceFile opens the same file again by its name.
  source.reset();
  std::optional<Buffer> stored = PackSourceFile(index);
  return stored && AppendStored(entry, *stored);
}

// Appends the check's data, the entry records, the check's record and the header, in that order.
// The header is built before the check because the check holds the header's CRC, and the check's
// record comes last because it holds the check's CRC.
bool TPak::WriteDirectory() {
  if (!file_) return false;
  Buffer table;
  ByteWriter writer(table);
  std::vector<std::uint32_t> recordCrcs;
  recordCrcs.reserve(entries_.size());
  for (const TPakFile& entry : entries_) {
    const std::size_t start = table.size();
    AppendPakRecord(writer, entry);
    CalcCRC32(table.data() + start, table.size() - start, recordCrcs.emplace_back());
  }
  // The check is stored raw, so that its length, and with it the table's place, is known before it is made.
  const std::int64_t end = file_->SeekEnd();
  // One CRC for each entry and one for the header. With 3 entries and content ending at 10,000,
  // the check takes 16 bytes and the table starts at 10,016.
  const std::uint32_t checkSize = static_cast<std::uint32_t>(4 * (entries_.size() + 1));
  if (end < 0 || end + checkSize > INT32_MAX) return false;
  SetPakId(header_);
  header_.Version = kPakVersionChecked;
  // The check's own record is not counted here; ReadDirectory adds it when it sees this version.
  header_.FileCount = static_cast<std::uint16_t>(entries_.size());
  header_.TableOffset = static_cast<std::int32_t>(end + checkSize);
  Buffer header;
  ByteWriter headerWriter(header);
  AppendPakHeader(headerWriter, header_);

  std::uint32_t headerCrc = 0;
  CalcCRC32(header.data(), header.size(), headerCrc);
  const Buffer check = EncodeTableCheck(recordCrcs, headerCrc);
  std::uint32_t checkCrc = 0;
  CalcCRC32(check.data(), check.size(), checkCrc);
  AppendPakRecord(writer, TableCheckRecord(entries_.size(), static_cast<std::int32_t>(end), checkCrc));
  writer.Bytes(header.data(), header.size());
  // By now the table buffer includes the check's record and the header, so this is the final size
  // of the file, tested before anything is written.
  if (end + checkSize + static_cast<std::int64_t>(table.size()) > INT32_MAX) return false;
  if (!file_->Seek(end) || file_->Write(check.data(), check.size()) != check.size()) return false;
  return file_->Write(table.data(), table.size()) == table.size();
}

// Releases the archive file only; the entries stay listed and open data files stay open, but
// reading an entry's content fails from here on.
void TPak::Close() { file_.reset(); }

// Derives a data file's name from the setup's: setup.exe and number 2 give setup-2.bin in the same
// folder. The extension is dropped whatever its case, and another extension stays part of the
// name.
AnsiString DataFilePath(const AnsiString& setupPath, unsigned number) {
  const std::size_t slash = setupPath.find_last_of("\\/");
  const std::size_t nameAt = slash == AnsiString::npos ? 0 : slash + 1;
  AnsiString stem = setupPath;
  // The length is tested first, since for a path of fewer than four characters the subtraction
  // would wrap.
  if (stem.size() >= nameAt + 4 && platform::AnsiLowerCase(stem.substr(stem.size() - 4)) == ".exe")
    stem.resize(stem.size() - 4);
  return stem + "-" + std::to_string(number) + ".bin";
}

AnsiString DataFileProblem::Message() const {
  switch (What) {
    case Kind::Missing:
      return "A data file of this setup is missing:\r" + FileName +
             "\r\rPut it beside the setup (copy it from the disc that holds it, or let its download "
             "finish), then try again.";
    case Kind::Short:
      return "A data file of this setup is incomplete (" + std::to_string(Have) + " of " +
             std::to_string(Want) + " bytes):\r" + FileName +
             "\r\rLet its download finish, or copy it again, then try again.";
    case Kind::Foreign:
      return "This data file belongs to another setup, or to another build of this one:\r" + FileName +
             "\r\rPut the data file that came with this setup in its place, then try again.";
    case Kind::Damaged:
      // Damaged shares the text below the switch, which also serves any value without a case of
      // its own.
      break;
  }
  return "A data file of this setup is damaged:\r" + FileName +
         "\r\rDownload or copy it again, then try again.";
}

// Throws if the file cannot be opened or its length does not fit 32 bits, and returns nullopt if
// measuring or reading fails. The size is non-zero only when the data is returned with it.
std::optional<Buffer> LoadWholeFile(const AnsiString& fileName, std::uint32_t& size) {
  size = 0;
  auto file = File::Open(fileName, FileAccess::Read, FileShare::Shared, FileCreation::OpenExisting);
  if (!file) throw IoError("Cannot open file", fileName);
  const std::int64_t length = file->Length();
  if (length < 0) return std::nullopt;
  if (length > UINT32_MAX) throw IoError("File too large for a setup archive", fileName);
  Buffer data(static_cast<std::size_t>(length));
  if (file->Read(data.data(), data.size()) != data.size()) return std::nullopt;
  size = static_cast<std::uint32_t>(length);
  return data;
}

}  // namespace qvp::archive
