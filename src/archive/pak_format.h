#pragma once
// The setup archive's stored layout, read and written side by side: the
// 16-byte header at the end of the file, the table's records, and the
// table's check (the group-0 record "TableCheck", whose raw content holds the
// CRC-32 of every other record as stored and of the header).
#include <cstdint>
#include <optional>
#include <vector>

#include "archive/pak.h"
#include "base/byte_reader.h"
#include "base/endian.h"

namespace qvp::archive {

// A table record without its name: name length, CRC, Offset, CompSize, OrigSize, Group.
constexpr std::uint32_t kPakRecordFixedSize = 2 + 4 + 4 + 4 + 4 + 2;

// The header (kPakHeaderSize bytes).
TPakHeader DecodePakHeader(ByteReader& reader);
void EncodePakHeader(ByteWriter& writer, const TPakHeader& header);
// The ID of a new archive.
void SetPakId(TPakHeader& header);

// The whole record's size, from its first two bytes (the name's length).
std::uint32_t PakRecordSize(const std::uint8_t* first2);
// FormatError when a field runs past the reader's bytes.
TPakFile DecodePakRecord(ByteReader& reader);
void EncodePakRecord(ByteWriter& writer, const TPakFile& entry);

// In blocks (versions 4, 8 and 16). The table region, which ends where the header
// begins and whose length the header's TableOffset holds: the table's form
// (raw, or LZMA with the table's length before the stream), the table, the
// header's CRC-32 and the CRC-32 of that. The table: the block count (32
// bits), with data files their section, the block records, the entry
// records, then the check: the CRC-32 of every block record and every entry
// record, and the CRC-32 of the block count, the data file section and those.
constexpr std::uint8_t kTableRaw = 0;
constexpr std::uint8_t kTableLzma = 1;
// A block record: Method, Offset (64 bits), StoredSize, OrigSize, CRC;
// versions 8 and 16 have the data file (16 bits) after the method, and
// version 16 after the CRC the SHA-256 (32 bytes) of each hash piece of the
// stored bytes, front to back (HashPieces(StoredSize) of them).
constexpr std::uint32_t kBlockRecordSize = 1 + 8 + 4 + 4 + 4;
constexpr std::uint32_t kBlockRecordSizeV8 = kBlockRecordSize + 2;
// Versions 8 and 16: after the block count, the data file count (16 bits; in
// version 16 it may be 0) and the setup's identity: the first 16 bytes of the
// SHA-256 of the block and entry records as stored, and with them of every
// block's hash.
constexpr std::uint32_t kDataFileSectionSize = 2 + 16;
// An entry record without its name: name length, Group, OrigSize (64 bits), Block, BlockOffset, CRC.
constexpr std::uint32_t kBlockEntryFixedSize = 2 + 2 + 8 + 4 + 4 + 4;
// The fixed part of a block record, all of it before version 16.
std::uint32_t BlockRecordSize(std::uint16_t version);
// The whole record's size, from its fixed part (the hashes its stored size asks for).
std::uint64_t BlockRecordSize(const std::uint8_t* fixedPart, std::uint16_t version);
std::uint64_t BlockRecordSize(const TPakBlock& block, std::uint16_t version);
TPakBlock DecodeBlockRecord(ByteReader& reader, std::uint16_t version);
void EncodeBlockRecord(ByteWriter& writer, const TPakBlock& block, std::uint16_t version);
std::uint32_t BlockEntryRecordSize(const std::uint8_t* first2);
// FormatError when a field runs past the record or the size passes what this reader holds.
TPakFile DecodeBlockEntryRecord(ByteReader& reader);
void EncodeBlockEntryRecord(ByteWriter& writer, const TPakFile& entry);

// A data file's header (kDataFileHeaderSize bytes); nothing when it is not
// one (its mark, version or CRC).
std::optional<TDataFileHeader> DecodeDataFileHeader(ByteReader& reader);
void EncodeDataFileHeader(ByteWriter& writer, const TDataFileHeader& header);

struct TableCheck {
  std::vector<std::uint32_t> RecordCrcs;
  std::uint32_t HeaderCrc = 0;
};
// The check of the records and the header: its content, and its record
// (stored raw at offset, with the content's CRC).
void EncodeTableCheck(ByteWriter& writer, const TableCheck& check);
TPakFile TableCheckRecord(std::size_t count, std::int32_t offset, std::uint32_t contentCrc);
// Whether the record can be the check of count records.
bool IsTableCheckRecord(const TPakFile& record, std::size_t count);
// The check's content for count records; FormatError when it is short.
TableCheck DecodeTableCheck(ByteReader& reader, std::size_t count);

}  // namespace qvp::archive
