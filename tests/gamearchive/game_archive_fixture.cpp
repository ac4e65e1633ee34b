/*
 * Builds game archives and wave files in memory and takes archives apart again, using zlib and its
 * own byte handling so that tests can hold the product's output against a second implementation.
 * An archive is written front to back: the masked entries, the compressed table, a 20-byte footer
 * and an optional trailer. Reading goes the other way, because only the end has a known place: the
 * trailer gives the footer's position, the footer the table's, and the table the entries'.
 * FileEntry prepares what MakeGameArchive lays out, and UnpackEntry needs an entry from
 * ParseGameArchive together with the same file bytes.
 */
#include "gamearchive/game_archive_fixture.h"

#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace qvp::test {
namespace {

// Numbers are stored low byte first, so 0x0A0D becomes the bytes 0D 0A. Bits above the lower 16
// are dropped.
void Put16(Buffer& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Put32(Buffer& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

void PutText(Buffer& out, const char* text) { out.insert(out.end(), text, text + std::strlen(text)); }

std::uint32_t Get32(const Buffer& b, std::size_t at) {
  // The top byte is made unsigned before the shift, since a value of 0x80 or more would reach the
  // sign bit of an int. The caller must make sure that four bytes exist at this position.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

std::uint16_t Get16(const Buffer& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

Buffer Zlib(const Buffer& data) {
  // compressBound gives the largest size the result can have, so the output always fits. compress2
  // then puts the real length in size, and the buffer is cut to it.
  uLongf size = ::compressBound(static_cast<uLong>(data.size()));
  Buffer out(size);
  // An empty vector may return a null pointer, so zlib is given the address of a real byte with a
  // length of zero.
  const Bytef empty = 0;
  ::compress2(out.data(), &size, data.empty() ? &empty : data.data(), static_cast<uLong>(data.size()), 9);
  out.resize(size);
  return out;
}

// XORs the first four bytes with the CRC-32 of all the others. Those others stay as they are, so
// the same checksum comes out next time and a second call removes the mask.
void Mask(Buffer& stream) {
  if (stream.size() <= 4) return;
  const std::uint32_t crc =
      static_cast<std::uint32_t>(::crc32(0, stream.data() + 4, static_cast<uInt>(stream.size() - 4)));
  const std::uint32_t first = Get32(stream, 0) ^ crc;
  for (int i = 0; i < 4; ++i)
    stream[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(first >> (8 * i));
}

}  // namespace

std::vector<std::uint8_t> ReferenceKey(const char* value) {
  // "d.ddd...e+x": round the significand to 15 digits, half up.
  std::string text = value;
  if (text[0] == '-') text.erase(0, 1);
  const std::size_t e = text.find('e');
  // Joins the digit before the point to those after it and leaves the exponent out. The text must
  // supply at least 16 digits, because the sixteenth decides the rounding.
  std::string digits = text.substr(0, 1) + text.substr(2, e - 2);
  if (digits.find_first_not_of('0') == std::string::npos) return {};
  std::string kept = digits.substr(0, 15);
  if (digits[15] >= '5') {
    // Carries the rounding to the left through nines. If all 15 are nines, as in
    // 9.999999999999996, they become zeros and a 1 goes in front, which leaves the key {1}.
    int i = 14;
    while (i >= 0 && kept[static_cast<std::size_t>(i)] == '9') kept[static_cast<std::size_t>(i--)] = '0';
    if (i >= 0)
      ++kept[static_cast<std::size_t>(i)];
    else
      kept = "1" + kept.substr(0, 14);
  }
  std::vector<std::uint8_t> key;
  // Zeros add nothing to a key, so 1.03 gives 1, 3. The exponent is ignored, which fits only
  // values that the general format writes without one.
  for (char c : kept)
    if (c != '0') key.push_back(static_cast<std::uint8_t>(c - '0'));
  return key;
}

FixtureEntry FileEntry(const AnsiString& name, const Buffer& content) {
  FixtureEntry e;
  e.Name = name;
  e.Kind = 2;
  e.Stored = Zlib(content);
  // Masking must follow compression, since the checksum covers the compressed bytes. The unpacked
  // size is taken from the plain content.
  Mask(e.Stored);
  e.UnpackedSize = static_cast<std::uint32_t>(content.size());
  e.Date = 0x3A210000;  // 2009-01-01
  return e;
}

Buffer Deflated(const Buffer& bytes) { return Zlib(bytes); }

void AppendFooter(Buffer& file, std::size_t packedSize, std::uint32_t entryCount) {
  Put32(file, static_cast<std::uint32_t>(packedSize));
  // The table size is the unpacked one, 152 bytes for each record, while the packed size tells a
  // reader how far to step back from the footer.
  Put32(file, entryCount * 152u);
  Put32(file, 5);
  Put32(file, entryCount);
  Put32(file, 0);
}

Buffer MakeGameArchive(const std::vector<FixtureEntry>& entries, const Buffer& trailer) {
  Buffer file;
  Buffer table;
  for (const FixtureEntry& e : entries) {
    // Entries come first in the file, so the length so far is the offset of the next one.
    const auto offset = static_cast<std::uint32_t>(file.size());
    file.insert(file.end(), e.Stored.begin(), e.Stored.end());
    // Each record has 24 bytes of fixed fields and a 128-byte name field, 152 in all.
    Put16(table, 0x0A0D);
    table.push_back(e.Kind);
    table.push_back(0);
    Put32(table, e.Date);
    Put32(table, static_cast<std::uint32_t>(e.Stored.size()));
    Put32(table, e.UnpackedSize);
    Put32(table, offset);
    Put32(table, 0);
    // The name has its length in front and zeros behind it. It may have at most 127 characters, or
    // the copy would run past the field.
    Buffer name(128, 0);
    name[0] = static_cast<std::uint8_t>(e.Name.size());
    std::memcpy(name.data() + 1, e.Name.data(), e.Name.size());
    table.insert(table.end(), name.begin(), name.end());
  }
  // Without entries the table is empty, but a short zlib stream for it is still written.
  const Buffer packed = Zlib(table);
  file.insert(file.end(), packed.begin(), packed.end());
  Put32(file, static_cast<std::uint32_t>(packed.size()));
  Put32(file, static_cast<std::uint32_t>(table.size()));
  Put32(file, 5);
  Put32(file, static_cast<std::uint32_t>(entries.size()));
  Put32(file, 0);
  file.insert(file.end(), trailer.begin(), trailer.end());
  return file;
}

Buffer LegacyTrailer(const char* password) {
  Buffer t;
  PutText(t, "QVP2");
  Buffer field(9, 0);
  // A shorter password is padded with zeros and a longer one cut at nine. One of exactly nine
  // fills the field and has no zero after it.
  std::memcpy(field.data(), password, std::strlen(password) < 9 ? std::strlen(password) : 9);
  t.insert(t.end(), field.begin(), field.end());
  return t;
}

Buffer CurrentTrailer(const AnsiString& password, bool official, std::uint8_t key1, std::uint8_t key2,
                      const char* tag) {
  const std::vector<std::uint8_t> a = ReferenceKey(kTrigReference[key1].Sine);
  const std::vector<std::uint8_t> b = ReferenceKey(kTrigReference[key2].Cosine);
  const std::size_t n = password.size();
  Buffer x(n);
  // With "pw" and both keys 3, the digits begin 1, 4 for the sine and 9, 8 for the cosine. 0x70
  // and 0x77 become 0x71 and 0x7B, then reversed 0x7B + 9 = 0x84 and 0x71 + 8 = 0x79. key1 may be
  // 0 only if the password is empty, as sin 0 has no digits to cycle through.
  for (std::size_t i = 0; i < n; ++i)
    x[i] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(password[i]) + a[i % a.size()]);
  Buffer y(n);
  for (std::size_t i = 0; i < n; ++i) y[i] = static_cast<std::uint8_t>(x[n - 1 - i] + b[i % b.size()]);
  Buffer t;
  PutText(t, "QVP3");
  Put16(t, 1);
  PutText(t, tag);
  t.push_back(key1);
  t.push_back(key2);
  Put16(t, static_cast<std::uint32_t>(n));
  t.insert(t.end(), y.begin(), y.end());
  if (std::strcmp(tag, "EIH2") == 0) t.push_back(official ? 1 : 0);
  return t;
}

ParsedArchive ParseGameArchive(const Buffer& file) {
  ParsedArchive a;
  std::size_t trailer = 0;
  // d is the distance of the tag from the end, and the 6 bytes before it hold the mark. 50 + 6
  // allows a trailer of 56 bytes, which is a password of 41 characters.
  for (std::size_t d = 1; d <= 50 && d + 6 <= file.size(); ++d) {
    if (std::memcmp(file.data() + file.size() - d - 6, "QVP3", 4) == 0) {
      const std::size_t at = file.size() - d;  // the tag
      if (std::memcmp(file.data() + at, "EIH2", 4) != 0) return a;
      a.HasTrailer = true;
      a.Key1 = file[at + 4];
      a.Key2 = file[at + 5];
      const std::size_t n = Get16(file, at + 6);
      const std::vector<std::uint8_t> ka = ReferenceKey(kTrigReference[a.Key1].Sine);
      const std::vector<std::uint8_t> kb = ReferenceKey(kTrigReference[a.Key2].Cosine);
      Buffer x(n);
      // Undoes the passes in reverse order: the cosine digits come off first while the bytes
      // return to their old places, then the sine digits.
      for (std::size_t i = 0; i < n; ++i)
        x[n - 1 - i] = static_cast<std::uint8_t>(file[at + 8 + i] - kb[i % kb.size()]);
      for (std::size_t i = 0; i < n; ++i) a.Password.push_back(static_cast<char>(x[i] - ka[i % ka.size()]));
      a.Official = file[at + 8 + n] != 0;
      trailer = d + 6;
      break;
    }
  }
  // From here each early return leaves Valid unset, though password and official flag may already
  // be filled in. Callers that need the entries should look at Valid.
  if (file.size() < trailer + 20) return a;
  const std::size_t footer = file.size() - trailer - 20;
  const std::uint32_t packed = Get32(file, footer);
  const std::uint32_t tableSize = Get32(file, footer + 4);
  const std::uint32_t count = Get32(file, footer + 12);
  if (Get32(file, footer + 8) != 5 || tableSize != count * 152 || packed > footer) return a;
  a.TableStart = footer - packed;
  // The extra byte exposes a table longer than the footer says, and it keeps the buffer from being
  // empty when there are no entries.
  Buffer table(tableSize + 1);
  uLongf size = static_cast<uLongf>(table.size());
  if (::uncompress(table.data(), &size, file.data() + a.TableStart, packed) != Z_OK || size != tableSize)
    return a;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t r = static_cast<std::size_t>(i) * 152;
    if (Get16(table, r) != 0x0A0D) return a;
    ParsedEntry e;
    e.Kind = table[r + 2];
    e.Date = Get32(table, r + 4);
    e.StoredSize = Get32(table, r + 8);
    e.UnpackedSize = Get32(table, r + 12);
    e.Offset = Get32(table, r + 16);
    e.Name.assign(reinterpret_cast<const char*>(table.data() + r + 25), table[r + 24]);
    a.Entries.push_back(e);
  }
  a.Valid = true;
  return a;
}

Buffer UnpackEntry(const Buffer& file, const ParsedEntry& entry) {
  if (static_cast<std::size_t>(entry.Offset) + entry.StoredSize > file.size()) return {};
  Buffer stream(file.begin() + entry.Offset, file.begin() + entry.Offset + entry.StoredSize);
  Mask(stream);
  // One byte more than stated gives even an empty entry a real buffer. Content that does not fit
  // makes zlib report an error, and the result is then empty, just as for an entry that has no
  // content.
  Buffer out(entry.UnpackedSize + 1);
  uLongf size = static_cast<uLongf>(out.size());
  if (::uncompress(out.data(), &size, stream.data(), static_cast<uLong>(stream.size())) != Z_OK) return {};
  out.resize(size);
  return out;
}

// Finds the first entry whose name matches exactly, letter case included. The pointer refers into
// the archive passed in, so that archive must outlive it.
const ParsedEntry* FindParsed(const ParsedArchive& archive, const AnsiString& name) {
  for (const ParsedEntry& e : archive.Entries)
    if (e.Name == name) return &e;
  return nullptr;
}

Buffer WaveFile(std::uint16_t channels, std::uint16_t bits, const Buffer& pcm, const Buffer& after) {
  const std::uint32_t rate = 22050;
  const std::uint32_t blockAlign = channels * bits / 8;
  Buffer w;
  PutText(w, "RIFF");
  // 36 is 4 for WAVE, 24 for the format chunk and 8 for the data header. The chunks in after count
  // here but not in the data size, so a reader finds them behind the samples.
  Put32(w, static_cast<std::uint32_t>(36 + pcm.size() + after.size()));
  PutText(w, "WAVE");
  PutText(w, "fmt ");
  Put32(w, 16);
  Put16(w, 1);
  Put16(w, channels);
  Put32(w, rate);
  Put32(w, rate * blockAlign);
  Put16(w, blockAlign);
  Put16(w, bits);
  PutText(w, "data");
  Put32(w, static_cast<std::uint32_t>(pcm.size()));
  w.insert(w.end(), pcm.begin(), pcm.end());
  w.insert(w.end(), after.begin(), after.end());
  return w;
}

Buffer CueChunk(const std::vector<std::uint32_t>& positions) {
  Buffer c;
  PutText(c, "cue ");
  // A count of 4 bytes and 24 for each point, so two positions give 52. The 8 bytes of the chunk's
  // own header are not included.
  Put32(c, static_cast<std::uint32_t>(4 + 24 * positions.size()));
  Put32(c, static_cast<std::uint32_t>(positions.size()));
  for (std::size_t i = 0; i < positions.size(); ++i) {
    Put32(c, static_cast<std::uint32_t>(i + 1));  // identifier
    Put32(c, positions[i]);                       // position
    PutText(c, "data");
    Put32(c, 0);
    Put32(c, 0);
    Put32(c, positions[i]);
  }
  return c;
}

Buffer SinePcm(std::size_t frames, std::uint16_t channels, double period, double amplitude) {
  Buffer pcm;
  for (std::size_t i = 0; i < frames; ++i) {
    // The period is measured in frames: with a period of 16 and an amplitude of 3000, frame 4 is a
    // quarter wave and gives 3000. The amplitude must fit a signed 16-bit sample, and each channel
    // receives the same value.
    const auto v = static_cast<std::int16_t>(
        std::lround(amplitude * std::sin(2 * 3.14159265358979 * static_cast<double>(i) / period)));
    for (std::uint16_t c = 0; c < channels; ++c) Put16(pcm, static_cast<std::uint16_t>(v));
  }
  return pcm;
}

}  // namespace qvp::test
