#pragma once
// Game archives and wave files made by the tests' own hands, and a reader of
// game archives written apart from the product's, so that what the updater
// writes is checked against the format rather than against itself.
#include <cstdint>
#include <vector>

#include "base/types.h"

namespace qvp::test {

struct TrigReference {
  int N;
  const char* Sine;
  const char* Cosine;
};
extern const TrigReference kTrigReference[256];

// The digit key of a reference value: rounded to 15 significant digits, the nonzero digits.
std::vector<std::uint8_t> ReferenceKey(const char* value);

struct FixtureEntry {
  AnsiString Name;
  std::uint8_t Kind = 2;
  Buffer Stored;
  std::uint32_t UnpackedSize = 0;
  std::uint32_t Date = 0;
};

// A compressed entry as the format stores it: zlib level 9, first 4 bytes masked.
FixtureEntry FileEntry(const AnsiString& name, const Buffer& content);
// zlib at level 9, unmasked: a table stream.
Buffer Deflated(const Buffer& bytes);
// The 20-byte footer of a table of entryCount records whose stream is packedSize bytes.
void AppendFooter(Buffer& file, std::size_t packedSize, std::uint32_t entryCount);
// Bodies one after another from offset 0, then table and footer, then the trailer bytes.
Buffer MakeGameArchive(const std::vector<FixtureEntry>& entries, const Buffer& trailer = {});
Buffer LegacyTrailer(const char* password);
Buffer CurrentTrailer(const AnsiString& password, bool official, std::uint8_t key1, std::uint8_t key2,
                      const char* tag = "EIH2");

struct ParsedEntry {
  AnsiString Name;
  std::uint8_t Kind = 0;
  std::uint32_t Date = 0;
  std::uint32_t StoredSize = 0;
  std::uint32_t UnpackedSize = 0;
  std::uint32_t Offset = 0;
};

struct ParsedArchive {
  bool Valid = false;
  bool HasTrailer = false;  // current form "EIH2"
  AnsiString Password;
  bool Official = false;
  std::uint8_t Key1 = 0;
  std::uint8_t Key2 = 0;
  std::size_t TableStart = 0;
  std::vector<ParsedEntry> Entries;
};

// Reads an archive whose trailer is absent or in the current form.
ParsedArchive ParseGameArchive(const Buffer& file);
// The content of a compressed entry; empty when it does not unpack.
Buffer UnpackEntry(const Buffer& file, const ParsedEntry& entry);
const ParsedEntry* FindParsed(const ParsedArchive& archive, const AnsiString& name);

// A plain 44-byte-header wave of the PCM bytes, with more bytes (chunks) after the data.
Buffer WaveFile(std::uint16_t channels, std::uint16_t bits, const Buffer& pcm, const Buffer& after = {});
// A "cue " chunk holding cue points at these sample positions.
Buffer CueChunk(const std::vector<std::uint32_t>& positions);
// 16-bit PCM of a sine (both channels alike when stereo).
Buffer SinePcm(std::size_t frames, std::uint16_t channels, double period, double amplitude);

}  // namespace qvp::test
