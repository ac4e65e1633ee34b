#pragma once
// The writers of a setup archive, and the packing of what they store. Reading
// is TPak's (pak.h).
// - BlockArchiveWriter writes in blocks (version 16): blocks appended one
//   after another, each entry placed in them, then the table with every
//   block's hash. Blocks that would take the setup past a size limit go to
//   data files beside it. Only builders write this form; versions 4 and 8
//   are only read.
// - EntryArchiveWriter writes entry by entry (version 2): each entry appended
//   as it is packed, then the table, its check and the header. Builders write
//   it for small setups, and an installation for its uninstaller.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "archive/pak.h"
#include "base/types.h"
#include "platform/file.h"

namespace qvp::archive {

// A block's stored form, made without touching any archive.
struct PackedBlock {
  BlockMethod Method = BlockMethod::Raw;
  Buffer Stored;
  std::uint32_t OrigSize = 0;
  std::uint32_t CRC = 0;  // of Stored
  // The SHA-256 of each hash piece of Stored, made where the block is
  // packed; WriteBlock makes them when there are none.
  std::vector<Sha256Digest> PieceHashes;
};
// The SHA-256 of each hash piece (kHashPiece) of a block's stored bytes.
std::vector<Sha256Digest> HashPiecesOf(const Buffer& stored);
// The block packed with the method when that makes it smaller, raw otherwise
// (and without trying, when its first ProbeSize bytes do not pack). LZMA's
// dictionary is the block's size, up to dictionarySize; with x86Code, LZMA
// packs the content through the x86 call filter.
// Without probe, the builder has found the content packs and it is packed whole.
PackedBlock PackBlock(const std::uint8_t* data, std::size_t size, Compression method,
                      std::uint32_t dictionarySize, bool x86Code = false, bool probe = true);
// The block stored as it is: content the builder found does not pack.
PackedBlock RawBlock(const std::uint8_t* data, std::size_t size);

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
// Whether a piece of content (up to kProbePiece bytes) packs at all, by
// zlib's fastest level: cheap, and the same on every builder. A piece smaller
// than kProbeLeast is taken to pack; alone it says little. The builder
// probes every piece of every entry, so a file that mixes the two (a game's
// archive of packed and unpacked assets) is told apart piece by piece.
constexpr std::size_t kProbePiece = 256u * 1024;
// Only the piece's first bytes are tried: a quarter of the work, and what
// lies together in a file is mostly of one kind.
constexpr std::size_t kProbeSample = 64u * 1024;
constexpr std::size_t kProbeLeast = 4096;
bool PiecePacks(const std::uint8_t* data, std::size_t size);

// A new record for a table that already holds count entries; FormatError when
// the table is full or the name too long for a record.
TPakFile NewPakEntry(const AnsiString& name, std::uint16_t group, std::size_t count);

class BlockArchiveWriter {
 public:
  // Appends to the file (createNew false: what is there is the archive's
  // start), or creates it. Raises IoError when the file cannot be opened.
  BlockArchiveWriter(const AnsiString& fileName, bool createNew);

  // FormatError past the limits of NewPakEntry.
  int AddEntry(const AnsiString& name, std::uint16_t group);
  // From now on, a block that would take the setup's file past limit bytes
  // (with reserved bytes still to come after its blocks: the table, a
  // signature) goes to a data file, and so does every block after it; a data
  // file is never longer than limit either. dataFilePath(n) is where data
  // file n is written.
  void SplitAt(std::uint64_t limit, std::uint64_t reserved, std::function<AnsiString(unsigned)> dataFilePath);
  // The most the table region and the header can take with blockCount
  // blocks that store no more than storedBytes between them.
  std::uint64_t TableBound(std::size_t blockCount, std::uint64_t storedBytes) const;
  // Appends the block's stored bytes, in the setup's file when inSetup (what
  // the setup needs to start); nothing when the write fails.
  std::optional<std::uint32_t> WriteBlock(const PackedBlock& block, bool inSetup = false);
  unsigned DataFileCount() const { return static_cast<unsigned>(dataFiles_.size()); }
  // Where the entry's content lies and its CRC; an empty entry lies nowhere.
  void PlaceEntry(int index, std::uint32_t block, std::uint32_t blockOffset, std::uint64_t size,
                  std::uint32_t contentCrc);
  // Packs the table when that makes it smaller; none set: stored as it is.
  void SetTablePacker(std::function<std::optional<Buffer>(const Buffer&)> packer) {
    tablePacker_ = std::move(packer);
  }
  // Appends the table and the header; false when the write fell short.
  bool WriteDirectory();
  void Close();

 private:
  // The data file a block of size bytes goes to, opened when it is the next one; nullptr when none can be.
  platform::File* DataFileFor(std::uint64_t size);

  std::optional<platform::File> file_;
  std::uint64_t limit_ = UINT64_MAX;
  std::uint64_t reserved_ = 0;
  std::function<AnsiString(unsigned)> dataFilePath_;
  std::vector<platform::File> dataFiles_;
  TPakHeader header_;
  std::vector<TPakFile> entries_;
  std::vector<TPakBlock> blocks_;
  std::function<std::optional<Buffer>(const Buffer&)> tablePacker_;
};

class EntryArchiveWriter {
 public:
  // Appends to the file (createNew false: what is there is the archive's
  // start), or creates it. Raises IoError when the file cannot be opened.
  EntryArchiveWriter(const AnsiString& fileName, bool createNew);

  const TPakHeader& Header() const { return header_; }
  int FileCount() const { return static_cast<int>(entries_.size()); }
  const std::vector<TPakFile>& Entries() const { return entries_; }
  const TPakFile* Entry(int index) const;

  // In this order: AddEntry, one of the writes below for each entry, WriteDirectory, Close.
  // FormatError past the limits of NewPakEntry.
  int AddEntry(const AnsiString& name, const AnsiString& sourceFile, std::uint16_t group);
  // The entry's stored form (its record takes the sizes and CRC); nothing when there is nothing to store.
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
  void Close() { file_.reset(); }

 private:
  TPakFile* Record(int index);
  bool AppendStored(TPakFile& entry, const Buffer& stored);

  std::optional<platform::File> file_;
  TPakHeader header_;
  std::vector<TPakFile> entries_;
};

}  // namespace qvp::archive
