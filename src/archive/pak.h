#pragma once
// The setup archive: stored bytes, then a table, then a 16-byte header at the
// very end of the file, so that the archive can ride on the end of an
// executable. Two forms:
// - entry by entry (versions 1 and 2): each entry stored raw or as one zlib
//   stream. Version 2 tables end with one more record than the header counts,
//   the group-0 entry "TableCheck": the CRC-32 of every other record as stored
//   and of the header, stored raw right before the table. Version 1 has none.
// - in blocks (version 4): the entries of a group laid end to end and cut into
//   blocks, each block one stream (raw, zlib or LZMA) of bounded size, so that
//   small files share their context and large ones are packed in independent
//   pieces. Each entry's record names its first block and its place there; the
//   table checks itself, and each block carries the CRC of its stored bytes.
//   Sizes and positions are 64-bit.
// - in blocks across data files (version 8): as version 4, but a block may lie
//   in a data file beside the setup (NAME-1.bin, NAME-2.bin, ...), so that no
//   file passes a size limit. Each data file starts with a header naming the
//   setup it belongs to (an identity the table holds) and its number.
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/types.h"
#include "base/user_channel.h"
#include "platform/file.h"

namespace qvp::archive {

// Entries this large or larger are stored raw. Their CRC is checked as they
// are copied out; 0 there means "not checked", as older setups have it.
constexpr std::uint32_t LargeEntryLimit = 70u * 1024 * 1024;
// No entry is held whole while it is checked or written out: it goes through buffers of this size.
constexpr std::size_t kStreamChunk = 256u * 1024;
constexpr std::size_t kPakHeaderSize = 16;
constexpr std::size_t kMaxPakEntries = 0xFFFF;
// Versions 1 and 2 lie two bits apart, and 4 two bits from 1: one flipped bit
// never makes a checked table an unchecked one.
constexpr std::uint16_t kPakVersionUnchecked = 1;
constexpr std::uint16_t kPakVersionChecked = 2;
constexpr std::uint16_t kPakVersionBlocks = 4;
constexpr std::uint16_t kPakVersionDataFiles = 8;

struct TPakHeader {
  std::uint8_t ID[4] = {0, 0, 0, 0};  // "QVPF"
  std::uint16_t Version = 0;          // 1; 2 when the table carries its check; 4 in blocks
  std::uint16_t FileCount = 0;        // the entries, without the table's check
  std::uint32_t ArchiveStart = 0;     // file length before the archive was appended
  std::int32_t TableOffset =
      0;  // absolute position of the first table record; version 4 and 8: the table's length

  bool HasValidId() const;
};

// LzmaX86: LZMA over content that went through the x86 call filter.
enum class BlockMethod : std::uint8_t { Raw = 0, Zlib = 1, Lzma = 2, LzmaX86 = 3 };
enum class Compression : std::uint8_t { Zlib, Lzma };

// One block of a version 4 or 8 archive.
struct TPakBlock {
  BlockMethod Method = BlockMethod::Raw;
  std::uint16_t DataFile = 0;  // 0: the setup's own file; n: data file n (version 8)
  std::uint64_t Offset = 0;    // absolute position of its stored bytes in that file
  std::uint32_t StoredSize = 0;
  std::uint32_t OrigSize = 0;
  std::uint32_t CRC = 0;  // of the stored bytes
};
// No block holds more than this: what a reader allocates for one is bounded.
constexpr std::uint32_t kMaxBlockSize = 64u * 1024 * 1024;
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

// Data files (version 8). Each starts with a header: "QVPD", its format
// version, its number, the identity of the setup it belongs to, its whole
// length, and the CRC-32 of those; the stored bytes of its blocks follow.
constexpr std::size_t kDataFileHeaderSize = 36;
constexpr std::uint16_t kDataFileVersion = 1;
constexpr std::uint16_t kMaxDataFiles = 9999;
// Files as large as FAT32 and most download hosts take, with room for a signature.
constexpr std::uint64_t kDefaultDataFileSize = 2'000'000'000;
// Computed from the table by the builder: two builds share it only when every block and entry is the same.
using SetupIdentity = std::array<std::uint8_t, 16>;
struct TDataFileHeader {
  std::uint16_t Number = 0;
  SetupIdentity Identity{};
  std::uint64_t Length = 0;
};
// Data file number of the setup at setupPath: beside it, its name without ".exe" and "-N.bin".
AnsiString DataFilePath(const AnsiString& setupPath, unsigned number);

// Why a data file cannot be used, with the text that tells the user.
struct DataFileProblem {
  enum class Kind { Missing, Short, Foreign, Damaged };
  Kind What = Kind::Missing;
  AnsiString FileName;
  std::uint64_t Have = 0;  // Short: its length, and the length it must have
  std::uint64_t Want = 0;
  AnsiString Message() const;
};

// A block's stored form, made without touching any archive.
struct PackedBlock {
  BlockMethod Method = BlockMethod::Raw;
  Buffer Stored;
  std::uint32_t OrigSize = 0;
  std::uint32_t CRC = 0;  // of Stored
};
// The block packed with the method when that makes it smaller, raw otherwise
// (and without trying, when its first ProbeSize bytes do not pack). LZMA's
// dictionary is the block's size, up to dictionarySize; with x86Code, LZMA
// packs the content through the x86 call filter.
PackedBlock PackBlock(const std::uint8_t* data, std::size_t size, Compression method,
                      std::uint32_t dictionarySize, bool x86Code = false);

struct TPakFile {
  AnsiString Name;
  AnsiString SourceFile;  // only when writing; never stored
  std::uint32_t CRC = 0;
  std::int32_t Offset = 0;
  std::uint64_t CompSize = 0;  // 0 = stored raw
  std::uint64_t OrigSize = 0;  // below 4 GiB but in blocks
  std::uint16_t Group = 0;
  // Version 4: the block where the content begins and its place there. CRC
  // is then the content's, Offset is unused, and CompSize is the entry's
  // share of its blocks' stored bytes (for sizes shown and space figures).
  std::uint32_t Block = kNoBlock;
  std::uint32_t BlockOffset = 0;

  bool InBlocks() const { return Block != kNoBlock; }
  std::uint64_t StoredLength() const { return CompSize != 0 || OrigSize == 0 ? CompSize : OrigSize; }
  // Large entries are always stored raw: a compressed one claiming that size
  // has a damaged record, and its claim is never allocated or copied.
  bool ClaimsImpossibleSize() const { return !InBlocks() && CompSize != 0 && OrigSize >= LargeEntryLimit; }
};

// A new record for a table that already holds count entries; FormatError when
// the table is full or the name too long for a record.
TPakFile NewPakEntry(const AnsiString& name, std::uint16_t group, std::size_t count);

// An entry's stored form, made without touching any archive (so that a
// builder can pack many entries at once and write them in order).
struct PackedEntry {
  Buffer Stored;
  std::uint32_t OrigSize = 0;
  std::uint32_t CompSize = 0;  // 0 = stored raw
  std::uint32_t CRC = 0;
};

// Level-9 zlib when that is smaller than the content (or as long); raw
// otherwise, and always raw from LargeEntryLimit on. Content whose first
// ProbeSize bytes pack to no less than ProbeKeepsPercent of their size is
// stored raw without packing the rest: packed media and archives would cost
// a full pass at the slowest level for nothing.
constexpr std::size_t ProbeSize = 1u << 20;
constexpr std::size_t ProbeKeepsPercent = 97;
PackedEntry PackContent(const std::uint8_t* data, std::size_t size);
// Level-9 zlib stream of the content when it is no longer than the content.
std::optional<Buffer> DeflateContent(const std::uint8_t* data, std::size_t size);
// Whether the first ProbeSize bytes pack to less than ProbeKeepsPercent of their size.
bool ProbePacks(const std::uint8_t* data, std::size_t size);

class TPak {
 public:
  // Read mode (both false), append mode (append) or create mode (createNew only).
  // Raises IoError when the file cannot be opened or created.
  TPak(const AnsiString& fileName, bool append, bool createNew);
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
  const std::vector<TPakBlock>& Blocks() const { return blocks_; }
  bool UsesBlocks() const { return header_.Version == kPakVersionBlocks; }
  // False when the table's check says that the entry's record (name, group,
  // sizes, CRC, place) is not the one written; an archive without the check
  // vouches for every record.
  bool RecordIntact(int index) const;
  const TPakFile* Entry(int index) const;
  const AnsiString& FileName() const { return fileName_; }
  // Version 8: how many data files hold blocks.
  unsigned DataFileCount() const { return dataFileCount_; }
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
  enum class StreamOutcome { Done, Damaged, SinkFailed };
  // Hands the entry's content to sink in pieces of at most kStreamChunk bytes
  // (inflated, or the stored bytes of a raw entry), checking the CRC of the
  // stored bytes, the stream and the inflated length as it goes. Damaged may
  // come after part of the content was handed on; SinkFailed as soon as sink
  // returns false. A size mismatch is reported as ExtractEntry reports it.
  StreamOutcome StreamEntry(int index, const std::function<bool(const std::uint8_t*, std::size_t)>& sink);
  int CountGroupedEntries() const;
  int CountInGroup(std::uint16_t group) const;
  // Reads size bytes of an entry's stored bytes from offset within them; false
  // when they lie outside the entry or the file. For copying large entries in chunks.
  bool ReadStoredRange(int index, std::uint32_t offset, void* destination, std::uint32_t size);
  // An entry below LargeEntryLimit as it is stored, for WritePackedEntry into
  // another archive without inflating and compressing it again; nothing when
  // its stored bytes cannot be read or fail their CRC.
  std::optional<PackedEntry> ReadPackedEntry(int index);

  // Writing (append and create mode), in this order: AddEntry, WriteEntry or
  // WriteEntryFromFile for each entry, WriteDirectory, Close.
  int AddEntry(const AnsiString& name, const AnsiString& sourceFile, std::uint16_t group);
  std::optional<Buffer> PackEntry(int index, const std::uint8_t* data, std::size_t size);
  std::optional<Buffer> PackSourceFile(int index);
  bool WriteEntry(int index, const std::uint8_t* data, std::size_t size);
  bool WriteEntryFromFile(int index);
  // Appends an entry packed beforehand; false when there is nothing to store or the write fails.
  bool WritePackedEntry(int index, const PackedEntry& packed);
  // Appends size raw bytes delivered by read (which fills up to n bytes and
  // returns how many): a large entry, stored as it is with the CRC of those bytes.
  bool WriteRawEntry(int index, std::uint32_t size,
                     const std::function<std::size_t(std::uint8_t*, std::size_t)>& read);
  // Appends the table's check, the table and the header; false when the write fell short.
  bool WriteDirectory();
  void Close();

 private:
  void ReadDirectory();
  bool ReadTable(std::int64_t fileLength, std::uint32_t records);
  bool CheckTable(const std::uint8_t* rawHeader);
  // Checks that the stored bytes lie inside the file before anything is read.
  bool StoredBytesInFile(const TPakFile& entry) const;
  // Reads the entry's stored bytes front to back in chunks of at most
  // kStreamChunk, handing each to take and feeding the CRC register; false
  // when a read falls short or take returns false.
  bool ReadStoredChunks(const TPakFile& entry, std::uint32_t& crcRegister,
                        const std::function<bool(const std::uint8_t*, std::size_t)>& take);
  bool AppendStored(TPakFile& entry, const Buffer& stored);
  // Version 4.
  bool ReadBlockTable(std::int64_t fileLength, const std::uint8_t* rawHeader);
  static std::optional<Buffer> UnpackTable(const std::uint8_t* packed, std::size_t size,
                                           std::uint32_t tableSize);
  bool BlockIntact(std::uint32_t block) const;
  // The open file a block lies in, or nullptr.
  platform::File* BlockFile(const TPakBlock& block);
  std::int64_t BlockFileLength(const TPakBlock& block) const;
  bool VerifyBlock(std::uint32_t block);
  using Sink = std::function<bool(const std::uint8_t*, std::size_t)>;
  // Hands on the block's content from offset, length bytes, in pieces of at most kStreamChunk.
  StreamOutcome ReadBlock(std::uint32_t block, std::uint64_t offset, std::uint64_t length, const Sink& sink);
  struct LzmaStream;
  StreamOutcome ReadLzmaBlock(std::uint32_t block, std::uint64_t offset, std::uint64_t length,
                              const Sink& sink);
  bool ReadLzmaInput(LzmaStream& stream);
  bool FinishLzmaStream(LzmaStream& stream);
  // A zlib block's content, checked against its stored CRC as it is read; kept
  // until another is asked for. nullptr when the block is damaged.
  const Buffer* ZlibBlockContent(std::uint32_t block);
  StreamOutcome StreamFromBlocks(const TPakFile& entry, const Sink& sink);
  void ReportSizeMismatch(const TPakFile& entry, std::uint64_t inflated) const;

  AnsiString fileName_;
  std::optional<platform::File> file_;
  // Read mode: where the archive ends (the file's end unless signed); no bound otherwise.
  std::int64_t fileLength_ = INT64_MAX;
  TPakHeader header_;
  std::vector<TPakFile> entries_;
  std::vector<std::uint32_t> recordCrcs_;  // read mode: the CRC-32 of every record as stored
  std::vector<bool> damagedRecords_;       // read mode: records the table's check refuses
  std::vector<TPakBlock> blocks_;
  std::vector<std::uint64_t> blockStarts_;  // read mode: where each block begins in the unpacked run
  std::vector<bool> verifiedBlocks_;
  std::vector<bool> damagedBlocks_;       // read mode: block records the table's check refuses
  std::uint32_t cachedBlock_ = kNoBlock;  // the zlib block kept
  Buffer cache_;
  std::unique_ptr<LzmaStream> lzma_;  // the LZMA block being read
  std::uint16_t dataFileCount_ = 0;
  SetupIdentity identity_{};
  std::vector<std::optional<platform::File>> dataFiles_;  // data file n at n - 1
  std::vector<std::int64_t> dataFileLengths_;
  std::vector<std::uint64_t> dataFileNeeds_;  // how long each must be for the blocks in it
  AnsiString lastDamagedFile_;
  int cursor_ = 0;
  bool tableDamaged_ = false;
  UserChannel& Channel() const { return channel_ ? *channel_ : SilentChannel(); }
  UserChannel* channel_ = nullptr;
};

// The whole file in a new buffer. IoError when it cannot be opened; nothing
// when it cannot be read whole.
std::optional<Buffer> LoadWholeFile(const AnsiString& fileName, std::uint32_t& size);

}  // namespace qvp::archive
