/*
 * Converts archive records, footer, trailer and entry bodies between their stored bytes and the
 * structures the updater works with. For writing, EncodeTail packs the table, then appends the
 * footer and trailer to the same buffer. Reading runs the other way, from the file's end: the
 * trailer's length gives the footer's place, and the footer gives the table's place and size.
 * Entry bodies are deflated and then masked; both readers of a body unmask a copy before inflating
 * it. Sizes and counts claimed by the stored bytes are checked against what the stream can hold or
 * really yields.
 */
#include "gamearchive/format.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "archive/crc32.h"
#include "archive/inflater.h"
#include "base/byte_reader.h"
#include "base/endian.h"
#include "base/errors.h"
#include "gamearchive/cipher.h"

namespace qvp::gamearchive {
namespace {

// zlib cannot inflate more than about 1032 bytes from one stored byte; a
// footer that claims more is not believed, and nothing that large is allocated.
constexpr std::uint64_t kMaxInflateRatio = 1032;

bool IsAsciiLetterOrDigit(std::uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// One zlib stream per thread, reset for every entry: setting up level 9 anew
// for each of thousands of small entries costs more than packing them.
class Deflater {
 public:
  Deflater() { ready_ = ::deflateInit(&z_, Z_BEST_COMPRESSION) == Z_OK; }
  ~Deflater() {
    if (ready_) ::deflateEnd(&z_);
  }
  // A copy would share zlib's internal state, and both destructors would end it.
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // The same bytes as compress2 at level 9 gives.
  Buffer Pack(const std::uint8_t* data, std::size_t size) {
    if (!ready_ || ::deflateReset(&z_) != Z_OK) throw Error("Cannot compress a game archive entry");
    // deflateBound gives room for the whole stream, so one Z_FINISH call must end it; any result
    // but Z_STREAM_END is a failure.
    Buffer packed(::deflateBound(&z_, static_cast<uLong>(size)));
    static const std::uint8_t kNothing = 0;
    // An empty entry may come with a null pointer; zlib then gets a real address with a length of
    // 0.
    z_.next_in = const_cast<Bytef*>(size ? data : &kNothing);
    z_.avail_in = static_cast<uInt>(size);
    z_.next_out = packed.data();
    z_.avail_out = static_cast<uInt>(packed.size());
    if (::deflate(&z_, Z_FINISH) != Z_STREAM_END) throw Error("Cannot compress a game archive entry");
    packed.resize(packed.size() - z_.avail_out);
    return packed;
  }

 private:
  z_stream z_{};
  bool ready_ = false;
};

Buffer Deflate(const std::uint8_t* data, std::size_t size) {
  thread_local Deflater deflater;
  return deflater.Pack(data, size);
}

std::optional<Buffer> Inflate(const Buffer& stream, std::uint32_t expected) {
  // Checked before the buffer is allocated: a stream of 10 bytes may claim at most 10 * 1032 + 64
  // = 10384 bytes.
  if (expected > stream.size() * kMaxInflateRatio + 64) return std::nullopt;
  Buffer out(expected);
  archive::Inflater inflater(out.data(), out.size());
  if (!inflater.Feed(stream.data(), stream.size()) || !inflater.Finished() || inflater.TotalOut() != expected)
    return std::nullopt;
  return out;
}

}  // namespace

TPakSystemEntry DecodeRecord(ByteReader& r) {
  TPakSystemEntry e;
  e.Marker = r.U16("the marker");
  e.Kind = r.U8("the kind");
  e.Pad = r.U8("the pad byte");
  e.FileDate = r.U32("the date");
  e.StoredSize = r.U32("the stored size");
  e.UnpackedSize = r.U32("the unpacked size");
  e.Offset = r.U32("the offset");
  r.U32("the reserved field");  // cleared whenever a table is read
  // The whole 128-byte area is taken whatever the name's length, so the reader ends on the record
  // boundary: 24 bytes of fields plus 128 make 152.
  ByteReader name(r.Bytes(kNameArea, "the name area"), kNameArea, "A game archive entry record's name");
  const std::uint8_t length = name.U8("the name length");
  if (length > kMaxNameLength)
    throw FormatError("A game archive entry record names more than 127 characters");
  e.Name = name.Text(length, "the name");
  return e;
}

void EncodeRecord(ByteWriter& w, const TPakSystemEntry& e) {
  w.U16(e.Marker);
  w.U8(e.Kind);
  w.U8(e.Pad);
  w.U32(e.FileDate);
  w.U32(e.StoredSize);
  w.U32(e.UnpackedSize);
  w.U32(e.Offset);
  w.U32(e.Reserved);
  // A longer name is cut to 127 bytes, which with the length byte fills the area exactly. A
  // shorter one is followed by zeros.
  const std::size_t length = e.Name.size() < kMaxNameLength ? e.Name.size() : kMaxNameLength;
  std::uint8_t name[kNameArea] = {};
  name[0] = static_cast<std::uint8_t>(length);
  if (length > 0) std::memcpy(name + 1, e.Name.data(), length);
  w.Bytes(name, kNameArea);
}

bool Footer::Plausible() const {
  // The product is taken in 64 bits so that it cannot wrap: 28256364 records need 4294967328
  // bytes, which 32 bits would turn into 32 and match a table size of 32.
  return FormatVersion == kFormatVersion && Reserved == 0 &&
         static_cast<std::uint64_t>(EntryCount) * kRecordSize == TableSize;
}

Footer DecodeFooter(ByteReader& r) {
  Footer f;
  f.PackedTableSize = r.U32("the packed table size");
  f.TableSize = r.U32("the table size");
  f.FormatVersion = r.U32("the format version");
  f.EntryCount = r.U32("the entry count");
  f.Reserved = r.U32("the reserved field");
  return f;
}

void EncodeFooter(ByteWriter& w, const Footer& f) {
  w.U32(f.PackedTableSize);
  w.U32(f.TableSize);
  w.U32(f.FormatVersion);
  w.U32(f.EntryCount);
  w.U32(f.Reserved);
}

Trailer DecodeTrailer(const std::uint8_t* tail, std::size_t size) {
  Trailer t;
  if (size >= kLegacyTrailerSize && std::memcmp(tail + size - kLegacyTrailerSize, "QVP2", 4) == 0) {
    const std::uint8_t* p = tail + size - kLegacyTrailerSize + 4;
    t.Form = TrailerForm::Legacy;
    t.Length = kLegacyTrailerSize;
    t.CarriesPassword = true;
    // The password ends at the first byte that is no ASCII letter or digit, or after all 9 bytes.
    for (int i = 0; i < 9 && IsAsciiLetterOrDigit(p[i]); ++i) t.Password.push_back(static_cast<char>(p[i]));
    return t;
  }
  std::size_t distance = 0;
  bool found = false;
  // Here d counts the bytes after the 6-byte marker, which is the tag and a 16-bit number.
  // Searching from d = 0 upward finds the marker nearest the end, and d + 6 <= size keeps the
  // comparison inside the tail.
  for (std::size_t d = 0; d <= kTrailerSearchWindow && d + 6 <= size; ++d) {
    if (std::memcmp(tail + size - d - 6, "QVP3", 4) == 0) {
      distance = d;
      found = true;
      break;
    }
  }
  if (!found || distance == 0) return t;
  t.Form = TrailerForm::Current;
  t.Length = distance + 6;
  ByteReader r(tail + size - distance, distance, "A game archive trailer");
  try {
    const AnsiString tag = r.Text(4, "the tag");
    // An unknown tag still leaves Form and Length set, so the footer before the trailer can be
    // found, but neither password nor flag counts as carried.
    if (tag != "EIH1" && tag != "EIH2") return t;
    t.CarriesPassword = t.CarriesOfficial = true;
    t.Key1 = r.U8("the first key");
    t.Key2 = r.U8("the second key");
    const AnsiString enciphered = r.Text16("the password");
    const TVarneEncryptionType cipher(t.Key1, t.Key2);
    if (!cipher.KeysUsable()) t.Damaged = true;
    t.Password = cipher.Decrypt(enciphered);
    // With "EIH1" no flag is read, and Official stays false.
    if (tag == "EIH2") t.Official = r.U8("the official flag") != 0;
  } catch (const FormatError&) {
    t.Damaged = true;
  }
  return t;
}

// The enciphered text must fit in 41 bytes: with the 9 bytes of tag, keys, length and flag it then
// fills the 50-byte window DecodeTrailer searches. An 8-byte text makes a trailer of 6 + 9 + 8 =
// 23 bytes.
void EncodeTrailer(const AnsiString& password, bool official, std::uint8_t key1, std::uint8_t key2,
                   Buffer& out) {
  ByteWriter w(out);
  w.Bytes("QVP3", 4);
  w.U16(1);
  w.Bytes("EIH2", 4);
  w.U8(key1);
  w.U8(key2);
  const AnsiString enciphered = TVarneEncryptionType(key1, key2).Encrypt(password);
  w.U16(static_cast<std::uint16_t>(enciphered.size()));
  w.Bytes(enciphered.data(), enciphered.size());
  w.U8(official ? 1 : 0);
}

void MaskStream(Buffer& stream) {
  if (stream.size() <= 4) return;
  std::uint32_t crc = 0;
  // The CRC covers only bytes the XOR leaves alone, so a second call computes the same value and
  // undoes the first.
  archive::CalcCRC32(stream.data() + 4, stream.size() - 4, crc);
  StoreLE32(stream.data(), LoadLE32(stream.data()) ^ crc);
}

Buffer CompressEntry(const std::uint8_t* data, std::size_t size) {
  Buffer stream = Deflate(data, size);
  MaskStream(stream);
  return stream;
}

bool EntryInflatesTo(const Buffer& stored, std::uint32_t expected) {
  // Masking works in place, so it is done on a copy and the caller's stored bytes stay as they
  // are.
  Buffer stream = stored;
  MaskStream(stream);
  // Measured through a small window: a stream of zeros may claim gigabytes.
  archive::Inflater inflater([](const std::uint8_t*, std::size_t) { return true; }, 64 * 1024);
  return inflater.Feed(stream.data(), stream.size()) && inflater.Finished() &&
         inflater.TotalOut() == expected;
}

std::optional<Buffer> ExpandEntry(const Buffer& stored, std::uint32_t expected) {
  Buffer stream = stored;
  MaskStream(stream);
  return Inflate(stream, expected);
}

Buffer EncodeTable(const std::vector<const TPakSystemEntry*>& entries) {
  // Packed a batch of records at a time: a table of a million entries never
  // stands whole unpacked (152 MB), only its packed stream does.
  z_stream z{};
  if (::deflateInit(&z, Z_BEST_COMPRESSION) != Z_OK) throw Error("Cannot compress a game archive table");
  // Releases the zlib state on every way out, including the throws below.
  struct End {
    z_stream& z;
    ~End() { ::deflateEnd(&z); }
  } end{z};
  Buffer packed, batch;
  std::uint8_t out[64 * 1024];
  const auto pack = [&](int flush) {
    z.next_in = batch.data();
    z.avail_in = static_cast<uInt>(batch.size());
    int result = Z_OK;
    // Space left in out means the batch is used up, which is enough for Z_NO_FLUSH. Z_FINISH goes
    // on until zlib reports the stream's end.
    do {
      z.next_out = out;
      z.avail_out = sizeof out;
      result = ::deflate(&z, flush);
      // Z_BUF_ERROR is let through: it only says that no progress was possible, as when the
      // previous call filled out exactly and nothing was left to do.
      if (result == Z_STREAM_ERROR) throw Error("Cannot compress a game archive table");
      packed.insert(packed.end(), out, out + (sizeof out - z.avail_out));
    } while (z.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
    batch.clear();
  };
  constexpr std::size_t kBatchRecords = 4096;
  batch.reserve(kBatchRecords * kRecordSize);
  for (const TPakSystemEntry* e : entries) {
    ByteWriter writer(batch);
    EncodeRecord(writer, *e);
    if (batch.size() >= kBatchRecords * kRecordSize) pack(Z_NO_FLUSH);
  }
  // Needed even when the last batch is empty, since this call ends the stream; an empty table also
  // becomes a complete zlib stream.
  pack(Z_FINISH);
  return packed;
}

std::optional<std::vector<TPakSystemEntry>> DecodeTable(const Buffer& stream, const Footer& footer) {
  if (!footer.Plausible() || footer.EntryCount > MaxTableEntries(stream.size())) return std::nullopt;
  // Records are decoded as the stream yields them: memory follows what the
  // bytes really hold, never what the footer claims.
  std::vector<TPakSystemEntry> entries;
  std::uint8_t record[kRecordSize];
  // Kept between calls, because a chunk may end inside a record. After 200 bytes one record is
  // decoded and 48 bytes wait; the next chunk supplies the other 104.
  std::size_t filled = 0;
  archive::Inflater inflater(
      [&](const std::uint8_t* data, std::size_t size) {
        while (size > 0) {
          const std::size_t n = std::min(size, kRecordSize - filled);
          std::memcpy(record + filled, data, n);
          filled += n;
          data += n;
          size -= n;
          if (filled < kRecordSize) break;
          if (entries.size() == footer.EntryCount) return false;  // more than the footer counts
          ByteReader reader(record, kRecordSize, "A game archive entry record");
          entries.push_back(DecodeRecord(reader));
          filled = 0;
        }
        return true;
      },
      64 * kRecordSize);
  if (!inflater.Feed(stream.data(), stream.size()) || !inflater.Finished()) {
    // Not zlib data at all is another fault than a table of the wrong size.
    if (inflater.Failed())
      throw FormatError("The table of the game archive cannot be decompressed: " + inflater.ErrorText());
    return std::nullopt;
  }
  // A stream that ends inside a record adds no entry for the rest, so the count alone could match;
  // the total size shows the surplus.
  if (inflater.TotalOut() != footer.TableSize || entries.size() != footer.EntryCount) return std::nullopt;
  return entries;
}

std::uint32_t MaxTableEntries(std::size_t packedSize) {
  // 100 packed bytes allow 416 entries. The 16 extra give very small tables room, and the cap of
  // 1000000 is reached at 249996 bytes.
  const std::uint64_t byStream = static_cast<std::uint64_t>(packedSize) * kMaxRecordsPerPackedByte + 16;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(byStream, kMaxTableEntries));
}

std::optional<Buffer> EncodeTail(const std::vector<const TPakSystemEntry*>& entries,
                                 const AnsiString& password, bool official, std::uint8_t key1,
                                 std::uint8_t key2) {
  // Checked before packing; it also keeps the casts below in range, as 1000000 records take
  // 152000000 bytes.
  if (entries.size() > kMaxTableEntries) return std::nullopt;
  Buffer tail = EncodeTable(entries);
  // What the reader would refuse is never written.
  if (entries.size() > MaxTableEntries(tail.size())) return std::nullopt;
  Footer f;
  // Taken while tail holds the table alone, since the footer and trailer are appended to the same
  // buffer. Version and Reserved keep the defaults that Plausible asks for.
  f.PackedTableSize = static_cast<std::uint32_t>(tail.size());
  f.TableSize = static_cast<std::uint32_t>(entries.size() * kRecordSize);
  f.EntryCount = static_cast<std::uint32_t>(entries.size());
  ByteWriter writer(tail);
  EncodeFooter(writer, f);
  EncodeTrailer(password, official, key1, key2, tail);
  return tail;
}

}  // namespace qvp::gamearchive
