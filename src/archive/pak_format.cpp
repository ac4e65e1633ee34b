/*
 * Turns the archive's stored records into structs and back, with a decoder and an encoder for each
 * kind. Sizing comes before decoding: the table reader peeks at a record's first bytes, asks a
 * size function here for the whole length, takes that many bytes and hands them to the decoder.
 * Record decoders consume fields strictly in stored order, so both sides of a pair must change
 * together, along with the fixed sizes. For block records the version decides which fields are
 * present.
 */
#include "archive/pak_format.h"

#include <cstring>

#include "archive/crc32.h"
#include "archive/record_string.h"
#include "base/byte_reader.h"
#include "base/errors.h"

namespace qvp::archive {
namespace {

constexpr std::uint8_t kId[4] = {'Q', 'V', 'P', 'F'};
constexpr std::uint8_t kDataFileId[4] = {'Q', 'V', 'P', 'D'};
// Fields of the header.
constexpr std::size_t kHeaderVersionAt = 4;
// Leaves out the check record: a checked entry table holds one record more than this count.
constexpr std::size_t kHeaderFileCountAt = 6;
constexpr std::size_t kHeaderArchiveStartAt = 8;
constexpr std::size_t kHeaderTableOffsetAt = 12;
constexpr char kTableCheckName[] = "TableCheck";

}  // namespace

bool TPakHeader::HasValidId() const { return std::memcmp(ID, kId, 4) == 0; }

void SetPakId(TPakHeader& header) { std::memcpy(header.ID, kId, 4); }

// The ID is copied without being judged, so the caller has to ask HasValidId before relying on the
// other fields.
TPakHeader DecodePakHeader(ByteReader& stored) {
  const std::uint8_t* raw = stored.Bytes(kPakHeaderSize, "the archive header");
  const ByteReader reader(raw, kPakHeaderSize, "The archive header");
  TPakHeader header;
  std::memcpy(header.ID, raw, 4);
  header.Version = reader.U16At(kHeaderVersionAt, "the version");
  header.FileCount = reader.U16At(kHeaderFileCountAt, "the entry count");
  header.ArchiveStart = reader.U32At(kHeaderArchiveStartAt, "the archive start");
  // The bits are kept as stored because their meaning depends on the version: an entry table takes
  // them as a signed start and refuses a negative one, while a block table casts them back to
  // unsigned as the region's length.
  header.TableOffset = static_cast<std::int32_t>(reader.U32At(kHeaderTableOffsetAt, "the table offset"));
  return header;
}

void EncodePakHeader(ByteWriter& out, const TPakHeader& header) {
  out.Bytes(header.ID, 4);
  out.U16(header.Version);
  out.U16(header.FileCount);
  out.U32(header.ArchiveStart);
  out.I32(header.TableOffset);
}

// A 5-byte name gives 5 + 20 = 25 bytes. Two bytes must be readable at first2.
std::uint32_t PakRecordSize(const std::uint8_t* first2) { return LoadLE16(first2) + kPakRecordFixedSize; }

TPakFile DecodePakRecord(ByteReader& reader) {
  TPakFile entry;
  entry.Name = reader.Text16("the entry name");
  entry.CRC = reader.U32("the CRC");
  entry.Offset = reader.I32("the offset");
  entry.CompSize = reader.U32("the compressed size");
  entry.OrigSize = reader.U32("the original size");
  entry.Group = reader.U16("the group");
  return entry;
}

void EncodePakRecord(ByteWriter& out, const TPakFile& entry) {
  AppendRecordString(out, entry.Name);
  out.U32(entry.CRC);
  out.I32(entry.Offset);
  out.U32(entry.CompSize);
  out.U32(entry.OrigSize);
  out.U16(entry.Group);
}

std::uint32_t BlockRecordSize(std::uint16_t version) {
  // 21 bytes or 23. ReadBlockTable peeks this much first, since the number of hashes can only be
  // told from the fixed part.
  return VersionHasDataFiles(version) ? kBlockRecordSizeV8 : kBlockRecordSize;
}

std::uint64_t BlockRecordSize(const std::uint8_t* fixedPart, std::uint16_t version) {
  if (version != kPakVersionHashed) return BlockRecordSize(version);
  // Method, data file and offset come first, which puts the stored size at byte 11. The data
  // file's two bytes always count here, as other versions have already returned.
  constexpr std::size_t kStoredSizeAt = 1 + 2 + 8;
  // Two hash pieces give 23 + 64 = 87. The 64-bit result lets the caller compare it with the
  // table's length before narrowing it.
  return kBlockRecordSizeV8 + 32 * HashPieces(LoadLE32(fixedPart + kStoredSizeAt));
}

std::uint64_t BlockRecordSize(const TPakBlock& block, std::uint16_t version) {
  return BlockRecordSize(version) + (version == kPakVersionHashed ? 32 * HashPieces(block.StoredSize) : 0);
}

TPakBlock DecodeBlockRecord(ByteReader& reader, std::uint16_t version) {
  TPakBlock block;
  block.Method = static_cast<BlockMethod>(reader.U8("the method"));
  if (VersionHasDataFiles(version)) block.DataFile = reader.U16("the data file");
  block.Offset = reader.U64("the offset");
  block.StoredSize = reader.U32("the stored size");
  block.OrigSize = reader.U32("the original size");
  block.CRC = reader.U32("the CRC");
  if (version == kPakVersionHashed) {
    // Taken only once the record holds them all.
    const std::size_t pieces = static_cast<std::size_t>(HashPieces(block.StoredSize));
    const std::uint8_t* hashes = reader.Bytes(32 * pieces, "the hashes");
    block.PieceHashes.resize(pieces);
    for (std::size_t i = 0; i < pieces; ++i) std::memcpy(block.PieceHashes[i].data(), hashes + 32 * i, 32);
  }
  return block;
}

void EncodeBlockRecord(ByteWriter& out, const TPakBlock& block, std::uint16_t version) {
  out.U8(static_cast<std::uint8_t>(block.Method));
  if (VersionHasDataFiles(version)) out.U16(block.DataFile);
  out.U64(block.Offset);
  out.U32(block.StoredSize);
  out.U32(block.OrigSize);
  out.U32(block.CRC);
  if (version == kPakVersionHashed) {
    // Exactly as many as the stored size asks for, whatever the caller gave.
    const Sha256Digest none{};
    for (std::uint64_t i = 0; i < HashPieces(block.StoredSize); ++i) {
      // Missing hashes become zero digests and surplus ones are dropped, so the record keeps the
      // length BlockRecordSize computes. With three pieces and one hash given, two zero digests
      // follow it.
      const Sha256Digest& hash = i < block.PieceHashes.size() ? block.PieceHashes[i] : none;
      out.Bytes(hash.data(), hash.size());
    }
  }
}

std::uint32_t BlockEntryRecordSize(const std::uint8_t* first2) {
  return LoadLE16(first2) + kBlockEntryFixedSize;
}

// The record stores no compressed size; PlaceEntries later works out CompSize from the entry's
// share of its blocks' stored bytes.
TPakFile DecodeBlockEntryRecord(ByteReader& reader) {
  TPakFile entry;
  entry.Name = reader.Text16("the entry name");
  entry.Group = reader.U16("the group");
  entry.OrigSize = reader.U64("the original size");
  entry.Block = reader.U32("the block");
  entry.BlockOffset = reader.U32("the place in the block");
  entry.CRC = reader.U32("the CRC");
  return entry;
}

void EncodeBlockEntryRecord(ByteWriter& out, const TPakFile& entry) {
  AppendRecordString(out, entry.Name);
  out.U16(entry.Group);
  out.U64(entry.OrigSize);
  out.U32(entry.Block);
  out.U32(entry.BlockOffset);
  out.U32(entry.CRC);
}

std::optional<TDataFileHeader> DecodeDataFileHeader(ByteReader& stored) {
  const std::uint8_t* raw = stored.Bytes(kDataFileHeaderSize, "a data file's header");
  ByteReader reader(raw, kDataFileHeaderSize, "A data file's header");
  std::uint32_t crc = 0;
  CalcCRC32(raw, kDataFileHeaderSize - 4, crc);
  if (std::memcmp(raw, kDataFileId, 4) != 0 || reader.U16At(4, "the version") != kDataFileVersion ||
      reader.U32At(kDataFileHeaderSize - 4, "the CRC") != crc)
    return std::nullopt;
  TDataFileHeader header;
  // The checks above read by position without advancing, so the mark (4 bytes) and the version (2)
  // still lie ahead.
  reader.Skip(6);
  header.Number = reader.U16("the number");
  std::memcpy(header.Identity.data(), reader.Bytes(header.Identity.size(), "the identity"),
              header.Identity.size());
  header.Length = reader.U64("the length");
  return header;
}

void EncodeDataFileHeader(ByteWriter& out, const TDataFileHeader& header) {
  // Built apart from out, which may already hold other bytes, so that the CRC covers this header
  // alone.
  Buffer raw;
  ByteWriter writer(raw);
  writer.Bytes(kDataFileId, 4);
  writer.U16(kDataFileVersion);
  writer.U16(header.Number);
  writer.Bytes(header.Identity.data(), header.Identity.size());
  writer.U64(header.Length);
  std::uint32_t crc = 0;
  // Has to run before the CRC is appended: the decoder leaves those last four bytes out of its sum
  // too.
  CalcCRC32(raw.data(), raw.size(), crc);
  writer.U32(crc);
  out.Bytes(raw.data(), raw.size());
}

void EncodeTableCheck(ByteWriter& writer, const TableCheck& check) {
  // Table order matters, as the reader compares these CRCs with the records by index.
  for (std::uint32_t crc : check.RecordCrcs) writer.U32(crc);
  writer.U32(check.HeaderCrc);
}

TPakFile TableCheckRecord(std::size_t count, std::int32_t offset, std::uint32_t contentCrc) {
  TPakFile check;
  check.Name = kTableCheckName;
  check.CRC = contentCrc;
  check.Offset = offset;
  check.CompSize = 0;
  // One 4-byte CRC per record and one for the header: 3 records give 16 bytes.
  check.OrigSize = static_cast<std::uint32_t>(4 * (count + 1));
  check.Group = 0;
  return check;
}

// Compares name, group and sizes only; CheckEntryTable tests the offset and the content's CRC
// itself. The size ties the check to its count: one made for 3 records (16 bytes) does not match
// 4, which need 20.
bool IsTableCheckRecord(const TPakFile& record, std::size_t count) {
  return record.Name == kTableCheckName && record.Group == 0 && record.CompSize == 0 &&
         record.OrigSize == 4 * (count + 1);
}

// The count excludes the check record itself. Index i belongs to table record i, which lets
// CheckEntryTable mark damaged records one by one.
TableCheck DecodeTableCheck(ByteReader& reader, std::size_t count) {
  TableCheck check;
  check.RecordCrcs.reserve(count);
  for (std::size_t i = 0; i < count; ++i) check.RecordCrcs.push_back(reader.U32("a record's CRC"));
  check.HeaderCrc = reader.U32("the header's CRC");
  return check;
}

}  // namespace qvp::archive
