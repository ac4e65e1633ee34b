/*
 * Turns 16-bit little-endian PCM into 4-bit ADPCM codes. Each code stores the sign and size of the
 * gap between a sample and a running predictor, and the predictor then moves as a decoder's would.
 * Predictor and step index form the state, which must pass through samples in order.
 * EncodeAdpcmBlocks drives the work: it codes each block through EncodeAdpcm and CodeSample, then
 * writes the state reached behind the block's codes.
 */
#include "gamearchive/adpcm.h"

#include "base/endian.h"

namespace qvp::gamearchive {
namespace {

constexpr std::int16_t kStepTable[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Magnitudes 0 to 3 shrink the next step by one index, and 4 to 7 enlarge it by 2 to 8.
constexpr std::int8_t kIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

// The three comparisons of the coder (with the step, then half of it, then
// a quarter, each on what is left) amount to counting how many of seven
// rising thresholds the difference reaches. Counting needs no jumps, so
// noisy sound codes as fast as quiet sound; the tables hold, for every step
// index, the thresholds, the predictor change of each magnitude and the next index.
struct StepRow {
  // Step 16 gives thresholds 4, 8, 12 up to 28 and changes 2, 6, 10 up to 30, so a change lands
  // inside the range its magnitude covers.
  std::int32_t Threshold[7];
  std::int32_t Delta[8];
  std::uint8_t NextIndex[8];
};

struct StepRows {
  StepRow Rows[89];
  StepRows() {
    for (int index = 0; index < 89; ++index) {
      const int step = kStepTable[index];
      const int half = step >> 1;
      const int quarter = step >> 2;
      StepRow& row = Rows[index];
      for (int magnitude = 0; magnitude < 8; ++magnitude) {
        const int reach =
            ((magnitude & 4) ? step : 0) + ((magnitude & 2) ? half : 0) + ((magnitude & 1) ? quarter : 0);
        if (magnitude > 0) row.Threshold[magnitude - 1] = reach;
        row.Delta[magnitude] = (step >> 3) + reach;
        int next = index + kIndexTable[magnitude];
        // Held at 0 to 88, so a next index can select a row without a check.
        next = next < 0 ? 0 : next > 88 ? 88 : next;
        row.NextIndex[magnitude] = static_cast<std::uint8_t>(next);
      }
    }
  }
};

// Filled by its constructor at start-up; nothing may encode before that.
const StepRows kRows;

// The index must be 0 to 88 on entry. With predictor 0 and index 0 (step 7), sample -5 has
// difference 5, reaches thresholds 1, 3 and 4, and so gets magnitude 3. The predictor becomes -4,
// the index stays 0, and the code is 3 | 8 = 11.
inline std::uint8_t CodeSample(int sample, int& predictor, int& index) {
  const StepRow& row = kRows.Rows[index];
  int diff = sample - predictor;
  const int negative = diff >> 31;  // all ones below zero
  // Flipping the bits and subtracting -1 negates without a jump; zero or above passes unchanged.
  diff = (diff ^ negative) - negative;
  const int magnitude = (diff >= row.Threshold[0]) + (diff >= row.Threshold[1]) + (diff >= row.Threshold[2]) +
                        (diff >= row.Threshold[3]) + (diff >= row.Threshold[4]) + (diff >= row.Threshold[5]) +
                        (diff >= row.Threshold[6]);
  const int delta = row.Delta[magnitude];
  int next = predictor + ((delta ^ negative) - negative);
  next = next > 32767 ? 32767 : next;
  predictor = next < -32768 ? -32768 : next;
  index = row.NextIndex[magnitude];  // the index table is the same for both signs
  return static_cast<std::uint8_t>(magnitude | (negative & 8));
}

void PutState(std::uint8_t* out, const AdpcmState& state) {
  StoreLE16(out, static_cast<std::uint16_t>(state.Predictor));
  out[2] = state.Index;
}

}  // namespace

// The stride counts samples, not bytes: 2 picks one channel out of interleaved stereo. The state
// is read at the start and written back at the end, so successive calls continue one stream.
void EncodeAdpcm(const std::uint8_t* samples, std::size_t count, std::size_t stride, std::uint8_t* out,
                 AdpcmState& state) {
  int predictor = state.Predictor;
  int index = state.Index;
  const std::size_t step = stride * 2;
  std::size_t i = 0;
  for (; i + 1 < count; i += 2) {
    const auto first = static_cast<std::int16_t>(LoadLE16(samples));
    const auto second = static_cast<std::int16_t>(LoadLE16(samples + step));
    samples += 2 * step;
    const std::uint8_t high = CodeSample(first, predictor, index);
    const std::uint8_t low = CodeSample(second, predictor, index);
    *out++ = static_cast<std::uint8_t>((high << 4) | low);
  }
  // An odd last sample fills the high half of its byte and leaves the low half zero.
  if (i < count)
    *out = static_cast<std::uint8_t>(
        CodeSample(static_cast<std::int16_t>(LoadLE16(samples)), predictor, index) << 4);
  state.Predictor = static_cast<std::int16_t>(predictor);
  state.Index = static_cast<std::uint8_t>(index);
}

std::size_t AdpcmCodedSize(std::size_t pcmLength) {
  const std::size_t blocks = (pcmLength + kAdpcmBlockInput - 1) / kAdpcmBlockInput;
  return (pcmLength + 3) / 4 + kAdpcmStateBytes * blocks;
}

void EncodeAdpcmBlocks(const std::uint8_t* pcm, std::size_t pcmLength, bool stereo, std::uint8_t* out) {
  // Declared outside the loop: the states run on from block to block.
  AdpcmState left;
  AdpcmState right;
  for (std::size_t done = 0; done < pcmLength; done += kAdpcmBlockInput) {
    const std::size_t n = pcmLength - done < kAdpcmBlockInput ? pcmLength - done : kAdpcmBlockInput;
    const std::uint8_t* block = pcm + done;
    if (stereo) {
      // The channels are separated: 16 bytes hold four frames, giving two bytes of left codes and
      // then two of right.
      EncodeAdpcm(block, n / 4, 2, out, left);
      EncodeAdpcm(block + 2, n / 4, 2, out + n / 8, right);
    } else {
      EncodeAdpcm(block, n / 2, 1, out, left);
    }
    out += n / 4;
    PutState(out, left);
    // Written for mono too, where the right state keeps its initial value.
    PutState(out + 3, right);
    out += kAdpcmStateBytes;
  }
}

}  // namespace qvp::gamearchive
