#pragma once
// The game archive file: entry bodies one after another, then the table (a
// zlib stream of 152-byte records), a 20-byte footer, and a trailer that
// carries the archive password and the official flag. Each piece is decoded
// and encoded side by side here, through the one bounded reader.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/byte_reader.h"
#include "base/endian.h"
#include "base/types.h"

namespace qvp::gamearchive {

constexpr std::size_t kRecordSize = 152;
constexpr std::size_t kFooterSize = 20;
constexpr std::size_t kNameArea = 128;
constexpr std::size_t kMaxNameLength = 127;
constexpr std::uint16_t kRecordMarker = 0x0A0D;
constexpr std::uint32_t kFormatVersion = 5;
constexpr std::size_t kLegacyTrailerSize = 13;
constexpr std::size_t kTrailerSearchWindow = 50;
// Tag, two key bytes, the length and the flag take 9 bytes of the window.
constexpr std::size_t kMaxTrailerPassword = kTrailerSearchWindow - 9;

// A table holds at most this many entries, and no more than its packed
// stream can carry: even records that differ only in a counted name take
// about 3 packed bytes each, so 4 records per byte leaves a wide margin.
constexpr std::uint32_t kMaxTableEntries = 1000000;
constexpr std::uint64_t kMaxRecordsPerPackedByte = 4;
std::uint32_t MaxTableEntries(std::size_t packedSize);

enum EntryKind : std::uint8_t { kSoundEntry = 1, kCompressedEntry = 2 };

struct TPakSystemEntry {
  std::uint16_t Marker = kRecordMarker;
  std::uint8_t Kind = kCompressedEntry;
  std::uint8_t Pad = 0;
  std::uint32_t FileDate = 0;  // MS-DOS date in the high half, time in the low half
  std::uint32_t StoredSize = 0;
  std::uint32_t UnpackedSize = 0;
  std::uint32_t Offset = 0;
  std::uint32_t Reserved = 0;
  AnsiString Name;  // up to 127 characters
};

// Reads one record of 152 bytes; raises FormatError when its name length byte exceeds 127.
TPakSystemEntry DecodeRecord(ByteReader& reader);
// Writes the 152 bytes; the name area holds nothing after the name.
void EncodeRecord(ByteWriter& writer, const TPakSystemEntry& entry);

struct Footer {
  std::uint32_t PackedTableSize = 0;
  std::uint32_t TableSize = 0;
  std::uint32_t FormatVersion = kFormatVersion;
  std::uint32_t EntryCount = 0;
  std::uint32_t Reserved = 0;

  // Version 5, nothing reserved, and a table size that matches the count.
  bool Plausible() const;
};

Footer DecodeFooter(ByteReader& reader);
void EncodeFooter(ByteWriter& writer, const Footer& footer);

enum class TrailerForm { None, Legacy, Current };

struct Trailer {
  TrailerForm Form = TrailerForm::None;
  std::size_t Length = 0;  // bytes after the footer
  // Only meaningful where the form carries them (see Carries*).
  AnsiString Password;
  bool Official = false;
  bool CarriesPassword = false;  // legacy, or a current form with tag "EIH1"/"EIH2"
  bool CarriesOfficial = false;  // current form with tag "EIH1"/"EIH2"
  std::uint8_t Key1 = 0;
  std::uint8_t Key2 = 0;
  bool Damaged = false;  // a key that yields no digits, or a tail cut short
};

// Finds the trailer in the last bytes of a file (tail: up to the last 56 bytes;
// shorter only when the file is). Never raises: a broken tail reads as Damaged.
Trailer DecodeTrailer(const std::uint8_t* tail, std::size_t size);
constexpr std::size_t kTrailerTailBytes = kTrailerSearchWindow + 6;
// The current form with tag "EIH2".
void EncodeTrailer(const AnsiString& password, bool official, std::uint8_t key1, std::uint8_t key2,
                   Buffer& out);

// The stored form of a compressed entry: zlib at level 9, then masked.
Buffer CompressEntry(const std::uint8_t* data, std::size_t size);
// XORs the first 4 bytes with the CRC-32 of the rest; streams of 4 bytes or
// less stay as they are. Its own inverse.
void MaskStream(Buffer& stream);
// The content of a compressed entry's stored bytes; nothing when they do not
// inflate to expected bytes exactly.
std::optional<Buffer> ExpandEntry(const Buffer& stored, std::uint32_t expected);
// The same check without holding the content.
bool EntryInflatesTo(const Buffer& stored, std::uint32_t expected);

// The table stream of the records; and back (FormatError when the stream is
// not zlib data or a record names more than 127 characters; nothing when it
// does not inflate to exactly tableSize bytes, or claims more entries than
// MaxTableEntries allows).
Buffer EncodeTable(const std::vector<const TPakSystemEntry*>& entries);
std::optional<std::vector<TPakSystemEntry>> DecodeTable(const Buffer& stream, const Footer& footer);

// The whole tail after the body: table, footer, trailer. Nothing when the
// table would hold more entries than DecodeTable accepts.
std::optional<Buffer> EncodeTail(const std::vector<const TPakSystemEntry*>& entries,
                                 const AnsiString& password, bool official, std::uint8_t key1,
                                 std::uint8_t key2);

}  // namespace qvp::gamearchive
