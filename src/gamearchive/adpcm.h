#pragma once
// The IMA ADPCM coder of sound records: four bits per 16-bit sample, the
// earlier sample of a pair in the high half of its byte.
#include <cstddef>
#include <cstdint>

namespace qvp::gamearchive {

struct AdpcmState {
  std::int16_t Predictor = 0;
  std::uint8_t Index = 0;
};

// Codes count samples, taken every stride-th from samples (little-endian
// 16-bit values), into (count + 1) / 2 bytes at out, going on from state and
// leaving the state reached in it.
void EncodeAdpcm(const std::uint8_t* samples, std::size_t count, std::size_t stride, std::uint8_t* out,
                 AdpcmState& state);

constexpr std::size_t kAdpcmBlockInput = 2048;  // PCM bytes a block covers
constexpr std::size_t kAdpcmStateBytes = 6;

// The coded form of 16-bit PCM (length a multiple of 4 for one channel, of 8
// for two): blocks of codes, each followed by the state reached at its end.
std::size_t AdpcmCodedSize(std::size_t pcmLength);
void EncodeAdpcmBlocks(const std::uint8_t* pcm, std::size_t pcmLength, bool stereo, std::uint8_t* out);

}  // namespace qvp::gamearchive
