#pragma once
// The setup archive: stored bytes, then a table, then a 16-byte header at the
// very end of the file, so that the archive can ride on the end of an
// executable. Two forms:
// - entry by entry (versions 1 and 2): each entry stored raw or as one zlib
//   stream. Version 2 tables end with one more record than the header counts,
//   the group-0 entry "TableCheck": the CRC-32 of every other record as stored
//   and of the header, stored raw right before the table. Version 1 has none.
// - in blocks (versions 4 and 8): the entries of a group laid end to end and
//   cut into blocks, each block one stream (raw, zlib or LZMA) of bounded
//   size, so that small files share their context and large ones are packed
//   in independent pieces. Each entry's record names its first block and its
//   place there; the table checks itself, and each block carries the CRC of
//   its stored bytes; an entry may repeat an earlier one's bytes whole.
//   Sizes and positions are 64-bit. Version 8 is version 4
//   with blocks that may lie in data files beside the setup (data_files.h).
//   Version 16 is version 8 with the SHA-256 of each piece of a block's
//   stored bytes (kHashPiece) in its record: the table lies in the setup's
//   own file, under its signature, so a block anywhere is trusted only by
//   those hashes (CRC-32 can be forged), each checked as its piece is read.
// TPak reads an archive of either form: pak_table.h reads its table,
// block_reader.h its blocks, data_files.h the files they lie in, and
// stored_range.h every stored byte. The writers are in block_writer.h.
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "archive/data_files.h"
#include "archive/stored_range.h"
#include "base/sha256.h"
#include "base/types.h"
#include "base/user_channel.h"
#include "platform/file.h"

namespace qvp::archive {

// Entries this large or larger are stored raw. Their CRC is checked as they
// are copied out; 0 there means "not checked", as older setups have it.
constexpr std::uint32_t LargeEntryLimit = 70u * 1024 * 1024;
constexpr std::size_t kPakHeaderSize = 16;
constexpr std::size_t kMaxPakEntries = 0xFFFF;
// Versions 1, 2, 4, 8 and 16 lie two bits apart from each other: one flipped
// bit never makes a checked table an unchecked one, nor one form another, nor
// a hashed table one without hashes.
constexpr std::uint16_t kPakVersionUnchecked = 1;
constexpr std::uint16_t kPakVersionChecked = 2;
constexpr std::uint16_t kPakVersionBlocks = 4;
constexpr std::uint16_t kPakVersionDataFiles = 8;
constexpr std::uint16_t kPakVersionHashed = 16;
// Whether an archive of this version keeps its entries in blocks.
constexpr bool VersionInBlocks(std::uint16_t version) {
  return version == kPakVersionBlocks || version == kPakVersionDataFiles || version == kPakVersionHashed;
}
// Whether its table has the data file section (count and the setup's identity).
constexpr bool VersionHasDataFiles(std::uint16_t version) {
  return version == kPakVersionDataFiles || version == kPakVersionHashed;
}

struct TPakHeader {
  std::uint8_t ID[4] = {0, 0, 0, 0};  // "QVPF"
  // 1; 2 when the table carries its check; 4 in blocks; 8 with data files; 16 with hashes.
  std::uint16_t Version = 0;
  std::uint16_t FileCount = 0;     // the entries, without the table's check
  std::uint32_t ArchiveStart = 0;  // file length before the archive was appended
  std::int32_t TableOffset = 0;  // absolute position of the first table record; in blocks: the table's length

  bool HasValidId() const;
};

// LzmaX86: LZMA over content that went through the x86 call filter.
enum class BlockMethod : std::uint8_t { Raw = 0, Zlib = 1, Lzma = 2, LzmaX86 = 3 };
enum class Compression : std::uint8_t { Zlib, Lzma };

// One block of an archive in blocks.
struct TPakBlock {
  BlockMethod Method = BlockMethod::Raw;
  std::uint16_t DataFile = 0;  // 0: the setup's own file; n: data file n (versions 8 and 16)
  std::uint64_t Offset = 0;    // absolute position of its stored bytes in that file
  std::uint32_t StoredSize = 0;
  std::uint32_t OrigSize = 0;
  std::uint32_t CRC = 0;  // of the stored bytes: finds damage
  // Version 16: the SHA-256 of each piece of the stored bytes (HashPieces of
  // StoredSize), which decides whether they are the ones signed; none before.
  std::vector<Sha256Digest> PieceHashes;
};
// No block holds more than this: what a reader allocates for one is bounded.
constexpr std::uint32_t kMaxBlockSize = 64u * 1024 * 1024;
// Deflate cannot expand a byte of input into more than 1032 bytes of output.
constexpr std::uint64_t kMaxInflateRatio = 1032;
// Nor can LZMA much beyond 8,000 (a long repeat costs its range coder about a
// quarter of a bit); with room to spare for the properties of short streams.
constexpr std::uint64_t kMaxLzmaRatio = 16384;
// The most a block holds unless the setup says otherwise. An LZMA block is
// unpacked through a window of its dictionary's size, so its blocks can be
// large (each restart of a dictionary costs some size); a zlib block is
// unpacked whole, and with its 32 KiB window a larger one would only take
// memory.
constexpr std::uint32_t kDefaultBlockSize = 32u * 1024 * 1024;
// 12 MiB (LZMA keeps sizes of 2^n and 3 * 2^n as they are): about 1 % smaller
// than 8 MiB on programs and HTML, for 4 MiB more memory while installing.
constexpr std::uint32_t kDefaultDictionary = 12u * 1024 * 1024;
constexpr std::uint32_t kDefaultZlibBlockSize = 1u * 1024 * 1024;
constexpr std::uint32_t kNoBlock = 0xFFFFFFFFu;

struct TPakFile {
  AnsiString Name;
  AnsiString SourceFile;  // only when writing; never stored
  std::uint32_t CRC = 0;
  std::int32_t Offset = 0;
  std::uint64_t CompSize = 0;  // 0 = stored raw
  std::uint64_t OrigSize = 0;  // below 4 GiB but in blocks
  std::uint16_t Group = 0;
  // In blocks: the block where the content begins and its place there. CRC
  // is then the content's, Offset is unused, and CompSize is the entry's
  // share of its blocks' stored bytes (for sizes shown and space figures).
  std::uint32_t Block = kNoBlock;
  std::uint32_t BlockOffset = 0;
  // In blocks, as read: the earlier entry whose stored bytes this one
  // repeats (identical files are stored once), or -1. Never stored.
  std::int32_t RepeatOf = -1;

  bool InBlocks() const { return Block != kNoBlock; }
  std::uint64_t StoredLength() const { return CompSize != 0 || OrigSize == 0 ? CompSize : OrigSize; }
  // Large entries are always stored raw: a compressed one claiming that size
  // has a damaged record, and its claim is never allocated or copied.
  bool ClaimsImpossibleSize() const { return !InBlocks() && CompSize != 0 && OrigSize >= LargeEntryLimit; }
};

// An entry's stored form, made without touching any archive (so that a
// builder can pack many entries at once and write them in order).
struct PackedEntry {
  Buffer Stored;
  std::uint32_t OrigSize = 0;
  std::uint32_t CompSize = 0;  // 0 = stored raw
  std::uint32_t CRC = 0;
};

enum class StreamOutcome { Done, Damaged, SinkFailed };

// Stored bytes of a block in the file that holds them, from offset within
// the block, checked piece by piece against its hashes when it has them. The
// block record outlives the range.
inline StoredRange PartOfBlock(platform::File& file, const TPakBlock& block, std::uint64_t offset,
                               std::uint64_t length) {
  if (block.PieceHashes.empty()) return StoredRange(file, block.Offset + offset, length);
  return StoredRange(file, HashedBlock{block.Offset, block.StoredSize, &block.PieceHashes}, offset, length);
}
inline StoredRange WholeBlock(platform::File& file, const TPakBlock& block) {
  return PartOfBlock(file, block, 0, block.StoredSize);
}

class BlockReader;

class TPak {
 public:
  // Opens the archive for reading (the builders write with
  // archive/block_writer.h). Raises IoError when the file cannot be opened.
  // Held: opened so that nobody can write, rename or remove the file while
  // the archive is open (a setup file named on the command line).
  explicit TPak(const AnsiString& fileName, bool held = false);
  ~TPak();
  TPak(const TPak&) = delete;
  TPak& operator=(const TPak&) = delete;

  // Where an entry whose inflated size differs from its record is told;
  // none set (the silent channel), it is only refused.
  void SetChannel(UserChannel* channel) { channel_ = channel; }

  const TPakHeader& Header() const { return header_; }
  // The header names an archive and its table could be read whole.
  bool IsArchive() const { return header_.HasValidId() && !tableDamaged_; }
  // The header named an archive but its table runs past the end of the file.
  bool TableDamaged() const { return tableDamaged_; }
  int FileCount() const { return static_cast<int>(entries_.size()); }
  const std::vector<TPakFile>& Entries() const { return entries_; }
  const std::vector<TPakBlock>& Blocks() const;
  bool UsesBlocks() const { return VersionInBlocks(header_.Version); }
  // False when the table's check says that the entry's record (name, group,
  // sizes, CRC, place) is not the one written; an archive without the check
  // vouches for every record.
  bool RecordIntact(int index) const;
  const TPakFile* Entry(int index) const;
  const AnsiString& FileName() const { return fileName_; }
  // With data files: how many hold blocks.
  unsigned DataFileCount() const;
  // Opens the data files beside the archive, checking each one's header
  // (this setup's identity, its number) and length: the first that is
  // missing, short, foreign or damaged, or nothing. Those already open stay
  // open, so a retry looks only at the rest. Until a data file is open, the
  // entries in its blocks fail as damaged ones do.
  std::optional<DataFileProblem> OpenDataFiles();
  // The file that held the block the last failed verification refused.
  const AnsiString& LastDamagedFile() const { return lastDamagedFile_; }

  // Reading. A failed read, a CRC mismatch or a damaged record returns nothing, silently.
  std::optional<Buffer> ReadStored(int index);
  std::optional<Buffer> ExtractEntry(int index);
  // The entry's content as a file holds it: an empty entry is an empty
  // buffer (ExtractEntry gives nothing for it); nothing only when the entry
  // cannot be read whole.
  std::optional<Buffer> ReadContent(int index);
  std::optional<Buffer> ExtractByName(const AnsiString& name, std::uint16_t group, std::uint32_t& size);
  bool FirstIndexInGroup(std::uint16_t group, int& index);
  bool NextIndexInGroup(std::uint16_t group, int& index);
  // The callback may extract entries, but must not start another walk of this archive.
  void ForEachInGroup(std::uint16_t group, const std::function<void(int)>& callback);
  // The CRC of the stored bytes, read in chunks and not inflated: damage in
  // the stream itself shows when it is extracted. A large entry is only
  // checked to lie inside the file here; its CRC is checked as it is written out.
  bool VerifyEntry(int index);
  using StreamOutcome = archive::StreamOutcome;
  // Hands the entry's content to sink in pieces of at most kStreamChunk bytes
  // (inflated, or the stored bytes of a raw entry), checking the CRC of the
  // stored bytes, the stream and the inflated length as it goes. Damaged may
  // come after part of the content was handed on; SinkFailed as soon as sink
  // returns false. A size mismatch is reported as ExtractEntry reports it.
  StreamOutcome StreamEntry(int index, const ByteSink& sink);
  int CountGroupedEntries() const;
  int CountInGroup(std::uint16_t group) const;
  // Reads size bytes of an entry's stored bytes from offset within them; false
  // when they lie outside the entry or the file. For copying large entries in chunks.
  bool ReadStoredRange(int index, std::uint32_t offset, void* destination, std::uint32_t size);
  // An entry below LargeEntryLimit as it is stored, for WritePackedEntry into
  // another archive without inflating and compressing it again; nothing when
  // its stored bytes cannot be read or fail their CRC.
  std::optional<PackedEntry> ReadPackedEntry(int index);

  // From now on the packed blocks of the group's entries are decoded ahead
  // of reading the group in table order, on up to decoders threads (fewer
  // than two: none, each block is decoded as it is read); every check stays
  // as it is. Entries read otherwise, or again, are read as without it.
  void DecodeGroupAhead(std::uint16_t group, unsigned decoders);
  // The decoders stop and are waited for.
  void StopDecodingAhead();

  // Lets go of the file.
  void Close() {
    StopDecodingAhead();
    file_.reset();
  }

 private:
  // Checks that the stored bytes lie inside the file before anything is read.
  bool StoredBytesInFile(const TPakFile& entry) const;
  // A readable entry stored entry by entry, or nullptr.
  const TPakFile* StoredEntry(int index) const;
  StoredRange Stored(const TPakFile& entry) {
    return StoredRange(*file_, static_cast<std::uint64_t>(entry.Offset), entry.StoredLength());
  }
  void ReportSizeMismatch(const TPakFile& entry, std::uint64_t inflated) const;

  AnsiString fileName_;
  std::optional<platform::File> file_;
  // Where the archive ends (the file's end unless signed).
  std::int64_t fileLength_ = INT64_MAX;
  TPakHeader header_;
  std::vector<TPakFile> entries_;
  std::vector<bool> damagedRecords_;  // records the table's check refuses
  std::unique_ptr<DataFiles> dataFiles_;
  std::unique_ptr<BlockReader> blocks_;  // in blocks
  AnsiString lastDamagedFile_;
  // Per entry that others repeat: the first damaged block of it, kNoBlock, or kUnjudged.
  static constexpr std::uint32_t kUnjudged = kNoBlock - 1;
  std::vector<std::uint32_t> repeatVerdicts_;
  int cursor_ = 0;
  bool tableDamaged_ = false;
  UserChannel& Channel() const { return channel_ ? *channel_ : SilentChannel(); }
  UserChannel* channel_ = nullptr;
};

// Decodes a group ahead for as long as it lives (TPak::DecodeGroupAhead),
// stopping its decoders however the scope ends.
class DecodingAhead {
 public:
  DecodingAhead(TPak& pak, std::uint16_t group, unsigned decoders) : pak_(pak) {
    pak.DecodeGroupAhead(group, decoders);
  }
  ~DecodingAhead() { pak_.StopDecodingAhead(); }
  DecodingAhead(const DecodingAhead&) = delete;
  DecodingAhead& operator=(const DecodingAhead&) = delete;

 private:
  TPak& pak_;
};

// The whole file in a new buffer. IoError when it cannot be opened; nothing
// when it cannot be read whole.
std::optional<Buffer> LoadWholeFile(const AnsiString& fileName, std::uint32_t& size);

}  // namespace qvp::archive
