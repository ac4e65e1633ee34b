#pragma once
// The stored records of a VFS archive: the header, the 8-byte block table
// entry, the 88-byte directory record and the 21-byte hash index record.
// Each is decoded and encoded here, side by side, through ByteReader and
// ByteWriter, so that reading and writing cannot drift apart.
#include <array>
#include <cstddef>
#include <cstdint>

#include "base/byte_reader.h"
#include "base/endian.h"
#include "base/errors.h"
#include "base/types.h"

namespace qvp::vfs {

constexpr std::size_t kFixedHeaderSize = 44;  // Signature to Digest; the digest covers what follows
constexpr std::size_t kInfoTextSize = 256;
constexpr std::size_t kBlockEntrySize = 8;
constexpr std::size_t kRecordSize = 88;
constexpr std::size_t kNameSize = 65;
constexpr std::size_t kIndexRecordSize = 21;
constexpr std::uint32_t kPieceSize = 50000;  // file bytes per compressed piece
// Only slots 0 to 255 can be given to new root entries: the slot number is 8 bits wide.
constexpr std::uint32_t kAddressableRootSlots = 256;
// Longer full paths are refused when an archive is opened, and never stored: nothing real nests that deep.
constexpr std::size_t kMaxPathLength = 1024;
// Block sizes beyond this are not taken for an archive (a block is held in memory whole).
constexpr std::uint32_t kMaxBlockSize = 16u * 1024 * 1024;

enum EntryFlags : std::uint32_t {
  kFlagFile = 1,
  kFlagDirectory = 2,
  kFlagCompressed = 8,
};

// A VFS archive that cannot be read whole, has no room left, or a request it cannot carry out.
class VfsError : public Error {
 public:
  using Error::Error;
};

using Md5Value = std::array<std::uint8_t, 16>;

struct TVFSHeader {
  std::array<std::uint8_t, 4> Signature{};
  std::uint32_t BlockSize = 0;
  std::int32_t BlockCount = 0;
  std::uint32_t RootCount = 0;
  std::uint32_t HeaderWord1 = 0;
  std::uint32_t HeaderWord2 = 0;
  std::uint32_t HeaderWord3 = 0;
  Md5Value Digest{};
  std::int32_t InfoSize = kInfoTextSize;
  AnsiString InfoText = AnsiString(kInfoTextSize, '\0');
  Buffer InfoExtra;
  std::int32_t UsedBlocks = 0;

  // Bytes from the start of the file to the block table.
  std::uint64_t TableOffset() const { return 52 + static_cast<std::uint64_t>(InfoSize); }
};

// Offsets 0 to 47: everything up to and including InfoSize. Raises
// VfsError for sizes no archive can have (no blocks, no root slots, a block
// size of 0, an information block shorter than its text).
void DecodeHeaderStart(ByteReader& reader, TVFSHeader& header);
// InfoText, InfoExtra and UsedBlocks, after DecodeHeaderStart.
void DecodeHeaderRest(ByteReader& reader, TVFSHeader& header);
// Offsets 0 to 43.
void EncodeFixedHeader(ByteWriter& writer, const TVFSHeader& header);
// Offset 44 to the end of UsedBlocks.
void EncodeInfo(ByteWriter& writer, const TVFSHeader& header);

struct TBlockEntry {
  std::uint32_t InUse = 0;
  std::int32_t NextBlock = 0;  // 1-based; -1 ends a chain; 0 means free
  bool Free() const { return NextBlock == 0; }
};

TBlockEntry DecodeBlockEntry(ByteReader& reader);
void EncodeBlockEntry(ByteWriter& writer, const TBlockEntry& entry);

// A directory record, in the root directory or inside a directory's content.
struct TVFSEntry {
  AnsiString Name;  // at most kNameSize characters
  std::uint32_t Flags = 0;
  std::uint32_t FileDate = 0;
  std::int32_t FirstBlock = 0;
  std::int32_t StoredSize = 0;
  std::int32_t UnpackedSize = 0;

  bool IsFile() const { return (Flags & kFlagFile) != 0; }
  bool IsDirectory() const { return (Flags & kFlagDirectory) != 0; }
  bool IsCompressed() const { return (Flags & kFlagCompressed) != 0; }
};

TVFSEntry DecodeRecord(ByteReader& reader);
void EncodeRecord(ByteWriter& writer, const TVFSEntry& entry);

struct THashRecord {
  std::uint32_t Hash = 0;
  std::uint32_t Flags = 0;
  std::int32_t StoredSize = 0;
  std::int32_t UnpackedSize = 0;
  std::int32_t FirstBlock = 0;
  std::uint8_t Unique = 1;
};

THashRecord DecodeHashRecord(ByteReader& reader);
void EncodeHashRecord(ByteWriter& writer, const THashRecord& record);

// h = h * 65599 + c over the bytes, in unsigned 32-bit arithmetic.
std::uint32_t HashText(const AnsiString& text);
// The text a file's full path is hashed as: the backslash before the file
// name becomes "/", the ones between folders stay.
AnsiString HashedPath(const AnsiString& fullPath);
inline std::uint32_t PathHash(const AnsiString& fullPath) { return HashText(HashedPath(fullPath)); }
// The ".ht" index beside an archive: its extension replaced, or appended when it has none.
AnsiString HashIndexPath(const AnsiString& archivePath);

}  // namespace qvp::vfs
