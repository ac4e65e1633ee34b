#pragma once
// Wave files as a game archive stores them: the first 44 bytes of the file,
// a loop taken from its cue points, and the PCM either as it is or coded as
// IMA ADPCM blocks, behind a 58-byte sound header.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/types.h"

namespace qvp::gamearchive {

constexpr std::size_t kWaveHeaderSize = 44;
constexpr std::size_t kSoundHeaderSize = 58;

// The fields of the plain 44-byte wave header that the conversion uses.
struct WaveHeader {
  std::uint16_t FormatTag = 0;
  std::uint16_t Channels = 0;
  std::uint32_t SampleRate = 0;
  std::uint32_t ByteRate = 0;
  std::uint16_t BlockAlign = 0;
  std::uint16_t BitsPerSample = 0;
  std::uint32_t PcmLength = 0;
};

// Nothing unless the bytes begin with "RIFF", "WAVE", "fmt " of length 16,
// "data" and a PCM length greater than 0 that the bytes actually hold.
std::optional<WaveHeader> ReadWaveHeader(const std::uint8_t* data, std::size_t size);

struct Loop {
  std::int32_t Start = -1;
  std::int32_t End = -1;
  bool ToEnd = false;
};

// The loop named by the first "cue " chunk after the PCM data: its first two
// cue points, in byte offsets, in ascending order; one point loops to the end.
Loop FindLoop(const std::uint8_t* data, std::size_t size, const WaveHeader& header);

struct TSoundHeader {
  std::uint8_t Wave[kWaveHeaderSize] = {};
  bool Coded = false;
  std::int32_t LoopStart = -1;
  std::int32_t LoopEnd = -1;
  bool LoopToEnd = false;
  std::int32_t DataSize = 0;
};

TSoundHeader DecodeSoundHeader(const std::uint8_t* bytes);
void EncodeSoundHeader(const TSoundHeader& header, std::uint8_t* out);

// The stored bytes of a wave entry named name; nothing when the file is not a
// plain wave (such an entry is skipped).
std::optional<Buffer> ConvertWave(const Buffer& data, const AnsiString& name);

}  // namespace qvp::gamearchive
