/*
 * Turns a plain wave file into the stored form of a sound entry: a fixed-size sound header
 * followed by either ADPCM blocks or the raw PCM bytes. ConvertWave drives it: ReadWaveHeader
 * accepts or refuses the file, FindLoop takes loop points from the chunks behind the PCM data, and
 * these together with the name decide whether the sound is coded. DecodeSoundHeader reads back
 * what EncodeSoundHeader lays down, so the two must agree field by field.
 */
#include "gamearchive/wave.h"

#include <cstring>

#include "base/byte_reader.h"
#include "base/endian.h"
#include "gamearchive/adpcm.h"

namespace qvp::gamearchive {
namespace {

bool Tag(const std::uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

// A 32-bit field at offset, when the bytes hold it.
std::optional<std::uint32_t> FieldAt(const std::uint8_t* data, std::size_t size, std::uint64_t offset) {
  // The 64-bit offset keeps this sum from wrapping when a chunk claims a huge length.
  if (offset + 4 > size) return std::nullopt;
  return LoadLE32(data + offset);
}

}  // namespace

std::optional<WaveHeader> ReadWaveHeader(const std::uint8_t* data, std::size_t size) {
  if (size < kWaveHeaderSize) return std::nullopt;
  ByteReader r(data, kWaveHeaderSize, "A wave header");
  // Only one layout is accepted: a 16-byte format chunk with the data chunk right behind it. A
  // file with another chunk between them gives nullopt, and the sound is not converted.
  if (!Tag(data, "RIFF") || !Tag(data + 8, "WAVE") || !Tag(data + 12, "fmt ") ||
      r.U32At(16, "the format length") != 16 || !Tag(data + 36, "data"))
    return std::nullopt;
  WaveHeader h;
  r.Seek(20);
  h.FormatTag = r.U16("the format tag");
  h.Channels = r.U16("the channel count");
  h.SampleRate = r.U32("the sample rate");
  h.ByteRate = r.U32("the byte rate");
  h.BlockAlign = r.U16("the block alignment");
  h.BitsPerSample = r.U16("the bits per sample");
  r.Skip(4, "the data tag");
  h.PcmLength = r.U32("the PCM length");
  // A length the file does not hold would send the conversion past its bytes.
  if (h.PcmLength == 0 || h.PcmLength > size - kWaveHeaderSize) return std::nullopt;
  return h;
}

// Gives loop points as byte offsets into the PCM data. With a ByteRate of 176400 and a SampleRate
// of 44100 a frame is 4 bytes, so a cue at frame 1000 becomes 4000.
Loop FindLoop(const std::uint8_t* data, std::size_t size, const WaveHeader& header) {
  // Cue positions count sample frames; bytes per frame as the header's rates give it.
  const std::uint32_t frameBytes = header.SampleRate ? header.ByteRate / header.SampleRate : 0;
  bool hasStart = false;
  bool hasEnd = false;
  Loop loop;
  for (std::uint64_t pos = kWaveHeaderSize + static_cast<std::uint64_t>(header.PcmLength); pos < size;) {
    if (pos + 4 > size) break;  // no identifier: the walk ends
    const std::uint8_t* id = data + pos;
    const std::optional<std::uint32_t> length = FieldAt(data, size, pos + 4);
    if (!length) break;
    if (Tag(id, "cue ")) {
      const std::optional<std::uint32_t> count = FieldAt(data, size, pos + 8);
      if (count && *count >= 1) {
        // Cue points start 12 bytes into the chunk and take 24 bytes each, with the position 4
        // bytes into the point.
        if (const auto first = FieldAt(data, size, pos + 12 + 4)) {
          loop.Start = static_cast<std::int32_t>(frameBytes * *first);
          hasStart = true;
        }
      }
      if (count && *count >= 2) {
        if (const auto second = FieldAt(data, size, pos + 12 + 24 + 4)) {
          loop.End = static_cast<std::int32_t>(frameBytes * *second);
          hasEnd = true;
        }
      }
    }
    // The 8 bytes of identifier and length are added even for an empty chunk, so the walk moves
    // forward each time and ends.
    pos += static_cast<std::uint64_t>(*length) + 8;
  }
  if (hasStart && hasEnd) {
    // Cue points may be stored in either order.
    if (loop.Start > loop.End) std::swap(loop.Start, loop.End);
  } else if (hasStart) {
    // A single cue marks only the start, so the loop runs to the end of the PCM data.
    loop.End = static_cast<std::int32_t>(header.PcmLength);
    loop.ToEnd = true;
  } else {
    loop = Loop{};
  }
  return loop;
}

TSoundHeader DecodeSoundHeader(const std::uint8_t* bytes) {
  ByteReader r(bytes, kSoundHeaderSize, "A sound header");
  TSoundHeader h;
  std::memcpy(h.Wave, r.Bytes(kWaveHeaderSize, "the wave header"), kWaveHeaderSize);
  h.Coded = r.U8("the coded flag") == 1;
  h.LoopStart = r.I32("the loop start");
  h.LoopEnd = r.I32("the loop end");
  h.LoopToEnd = r.U8("the loop-to-end flag") == 1;
  h.DataSize = r.I32("the data size");
  return h;
}

// Writes exactly kSoundHeaderSize bytes, for which out must have room. A field added here also
// needs its place in DecodeSoundHeader and in that constant.
void EncodeSoundHeader(const TSoundHeader& h, std::uint8_t* out) {
  Buffer bytes;
  bytes.reserve(kSoundHeaderSize);
  ByteWriter w(bytes);
  w.Bytes(h.Wave, kWaveHeaderSize);
  w.U8(h.Coded ? 1 : 0);
  w.I32(h.LoopStart);
  w.I32(h.LoopEnd);
  w.U8(h.LoopToEnd ? 1 : 0);
  w.I32(h.DataSize);
  std::memcpy(out, bytes.data(), kSoundHeaderSize);
}

std::optional<Buffer> ConvertWave(const Buffer& data, const AnsiString& name) {
  const std::optional<WaveHeader> wave = ReadWaveHeader(data.data(), data.size());
  if (!wave) return std::nullopt;
  TSoundHeader header;
  std::memcpy(header.Wave, data.data(), kWaveHeaderSize);
  const Loop loop = FindLoop(data.data(), data.size(), *wave);
  header.LoopStart = loop.Start;
  header.LoopEnd = loop.End;
  header.LoopToEnd = loop.ToEnd;
  // A looped sound stays raw PCM, as does one that is not 16-bit or whose name contains this
  // folder, matched with its letter case.
  header.Coded = wave->BitsPerSample == 16 && loop.Start == -1 && loop.End == -1 &&
                 name.find("\\Effects\\") == AnsiString::npos;
  const std::uint8_t* pcm = data.data() + kWaveHeaderSize;
  Buffer stored;
  if (header.Coded) {
    // Rounds down to a multiple of 4 bytes for one channel and 8 otherwise: 1006 becomes 1004 or
    // 1000, and the odd tail is dropped.
    const std::uint32_t length = wave->PcmLength & (wave->Channels == 1 ? ~3u : ~7u);
    StoreLE32(header.Wave + 40, length);
    header.DataSize = static_cast<std::int32_t>(AdpcmCodedSize(length));
    stored.resize(kSoundHeaderSize + static_cast<std::size_t>(header.DataSize));
    EncodeAdpcmBlocks(pcm, length, wave->Channels == 2, stored.data() + kSoundHeaderSize);
  } else {
    header.DataSize = static_cast<std::int32_t>(wave->PcmLength);
    stored.resize(kSoundHeaderSize + wave->PcmLength);
    std::memcpy(stored.data() + kSoundHeaderSize, pcm, wave->PcmLength);
  }
  // Comes last because DataSize, and for coded sounds the length inside Wave, are settled in the
  // branches above.
  EncodeSoundHeader(header, stored.data());
  return stored;
}

}  // namespace qvp::gamearchive
