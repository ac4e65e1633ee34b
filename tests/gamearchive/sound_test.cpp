// Wave entries: which are coded, the loop from cue points, and ADPCM blocks
// that an independent decoder turns back into the sound.
#include <gtest/gtest.h>

#include <cmath>

#include "base/endian.h"
#include "gamearchive/adpcm.h"
#include "gamearchive/game_archive_fixture.h"
#include "gamearchive/wave.h"
#include "support/scratch.h"

namespace qvp::gamearchive {
namespace {

// Converts built waves with ConvertWave, decodes the header at the front of the result and checks
// it against the bytes behind it. Coded sound is checked in two ways: Decoder turns it back into
// samples to measure the loss, and LiteralCoder makes the exact bytes that EncodeAdpcmBlocks must
// give. Both carry a predictor and a step index from code to code and across the 2048-byte blocks,
// so each channel needs its own object, fed in sample order. HeaderOf passes on no length, so the
// tests assert first that there is a result.
TSoundHeader HeaderOf(const Buffer& stored) { return DecodeSoundHeader(stored.data()); }

// Ten bytes are five mono samples but only two and a half stereo frames. Two samples of one
// channel share a code byte, so the length must be a multiple of 4 in mono and of 8 in stereo;
// both come down to 8.
TEST(Sound, TenByteWavesAreRoundedAndCodedInOneBlock) {
  for (std::uint16_t channels : {1, 2}) {
    const Buffer pcm = {1, 0, 2, 0, 3, 0, 4, 0, 5, 0};
    const std::optional<Buffer> stored = ConvertWave(test::WaveFile(channels, 16, pcm), "Sounds\\short.wav");
    ASSERT_TRUE(stored);
    const TSoundHeader h = HeaderOf(*stored);
    EXPECT_TRUE(h.Coded);
    EXPECT_EQ(LoadLE32(h.Wave + 40), 8u) << "PCM length rounded down";
    EXPECT_EQ(h.DataSize, 8) << "2 code bytes and 6 state bytes";
    EXPECT_EQ(stored->size(), kSoundHeaderSize + 8);
    EXPECT_EQ(h.LoopStart, -1);
    EXPECT_EQ(h.LoopEnd, -1);
  }
}

TEST(Sound, LoopsAndRawStorage) {
  const Buffer pcm16 = test::SinePcm(100, 1, 20, 1000);  // 200 bytes, 2 bytes per frame
  // Loop bounds are byte offsets into the PCM data, -1 for none. A cue point counts frames, so in
  // this 16-bit mono sound point 10 is byte 20.
  struct Case {
    const char* what;
    Buffer wave;
    const char* name;
    bool coded;
    std::int32_t loopStart;
    std::int32_t loopEnd;
    bool toEnd;
  };
  // A single cue point loops to the end of the data, byte 200, and sets the to-end flag; two
  // points give both bounds, smaller first. The rows with a loop are stored raw although they are
  // 16-bit. The folder test looks at letter case: Effects is raw, effects is coded.
  const Case cases[] = {
      {"plain 16-bit", test::WaveFile(1, 16, pcm16), "a.wav", true, -1, -1, false},
      {"8-bit", test::WaveFile(1, 8, pcm16), "a.wav", false, -1, -1, false},
      {"effects folder", test::WaveFile(1, 16, pcm16), "Data\\Effects\\a.wav", false, -1, -1, false},
      {"effects in other letter case", test::WaveFile(1, 16, pcm16), "Data\\effects\\a.wav", true, -1, -1,
       false},
      {"one cue point", test::WaveFile(1, 16, pcm16, test::CueChunk({10})), "a.wav", false, 20, 200, true},
      {"two cue points", test::WaveFile(1, 16, pcm16, test::CueChunk({10, 40})), "a.wav", false, 20, 80,
       false},
      {"descending cue points", test::WaveFile(1, 16, pcm16, test::CueChunk({40, 10})), "a.wav", false, 20,
       80, false},
      {"cue chunk without points", test::WaveFile(1, 16, pcm16, test::CueChunk({})), "a.wav", true, -1, -1,
       false},
      {"cue after another chunk",
       test::WaveFile(1, 16, pcm16,
                      [] {
                        // The cue chunk begins 11 bytes in. A walk that rounded the length 3 up to
                        // 4 would start one byte late, read no cue identifier and lose the loop.
                        Buffer chunks = {'L', 'I', 'S', 'T', 3,  0,
                                         0,   0,   'a', 'b', 'c'};  // odd length, not padded
                        const Buffer cue = test::CueChunk({5});
                        chunks.insert(chunks.end(), cue.begin(), cue.end());
                        return chunks;
                      }()),
       "a.wav", false, 10, 200, true},
      {"walk ends at a cut identifier", test::WaveFile(1, 16, pcm16, Buffer{'c', 'u'}), "a.wav", true, -1, -1,
       false},
  };
  for (const Case& c : cases) {
    const std::optional<Buffer> stored = ConvertWave(c.wave, c.name);
    ASSERT_TRUE(stored) << c.what;
    const TSoundHeader h = HeaderOf(*stored);
    EXPECT_EQ(h.Coded, c.coded) << c.what;
    EXPECT_EQ(h.LoopStart, c.loopStart) << c.what;
    EXPECT_EQ(h.LoopEnd, c.loopEnd) << c.what;
    EXPECT_EQ(h.LoopToEnd, c.toEnd) << c.what;
    if (!c.coded) {
      EXPECT_EQ(h.DataSize, 200) << c.what;
      EXPECT_TRUE(std::equal(pcm16.begin(), pcm16.end(), stored->begin() + kSoundHeaderSize)) << c.what;
    }
  }
}

TEST(Sound, WavesThatAreNotPlainAreSkipped) {
  // 16 PCM bytes behind a 44-byte header. Each case changes one byte of a copy, so the refusal
  // hangs on that byte: a length of 17 reaches one byte past the data.
  const Buffer good = test::WaveFile(1, 16, Buffer(16, 1));
  struct Case {
    const char* what;
    std::size_t at;
    std::uint8_t value;
  };
  const Case cases[] = {{"RIFX", 3, 'X'},          {"not WAVE", 8, 'w'},
                        {"fmt length 18", 16, 18}, {"LIST where data stands", 36, 'L'},
                        {"PCM length 0", 40, 0},   {"PCM length past the end", 40, 17}};
  for (const Case& c : cases) {
    Buffer bad = good;
    bad[c.at] = c.value;
    EXPECT_FALSE(ConvertWave(bad, "a.wav")) << c.what;
  }
  EXPECT_FALSE(ConvertWave(Buffer(good.begin(), good.begin() + 40), "a.wav")) << "shorter than a header";
}

// An IMA ADPCM decoder written from the published algorithm, apart from the coder.
struct Decoder {
  int predictor = 0;
  int index = 0;
  int Next(int code) {
    static const int steps[89] = {
        7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
        31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
        130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
        544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
        2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
        9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
    static const int indexShift[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
    const int step = steps[index];
    // Worked from the start: step 7 and code 7 give 0 + 7 + 3 + 1 = 11, so the predictor goes to
    // 11 and the index to 8, where the step is 16. Each shift drops its own fraction; summing
    // first and shifting once would give other values.
    int diff = step >> 3;
    if (code & 4) diff += step;
    if (code & 2) diff += step >> 1;
    if (code & 1) diff += step >> 2;
    predictor += (code & 8) ? -diff : diff;
    predictor = predictor > 32767 ? 32767 : predictor < -32768 ? -32768 : predictor;
    index += indexShift[code & 7];
    index = index < 0 ? 0 : index > 88 ? 88 : index;
    return predictor;
  }
};

// Decodes the blocks (codes, then the 6 state bytes) back into 16-bit samples per channel,
// checking that each block's state is the decoder's state at its end.
std::vector<std::vector<int>> DecodeBlocks(const std::uint8_t* data, std::size_t pcmLength, int channels) {
  std::vector<std::vector<int>> out(static_cast<std::size_t>(channels));
  // The state lives outside the block loop, because a block goes on from where the last one ended
  // instead of starting at zero.
  Decoder d[2];
  for (std::size_t done = 0; done < pcmLength; done += 2048) {
    const std::size_t n = std::min<std::size_t>(2048, pcmLength - done);
    // A full block of 2048 PCM bytes has 512 code bytes: all for the one channel in mono, 256 for
    // the first and then 256 for the second in stereo, not interleaved.
    const std::size_t perChannel = n / 4 / static_cast<std::size_t>(channels);
    for (int c = 0; c < channels; ++c) {
      for (std::size_t i = 0; i < perChannel; ++i) {
        const std::uint8_t byte = data[static_cast<std::size_t>(c) * perChannel + i];
        out[static_cast<std::size_t>(c)].push_back(d[c].Next(byte >> 4));
        out[static_cast<std::size_t>(c)].push_back(d[c].Next(byte & 15));
      }
    }
    data += n / 4;
    // The state is two 3-byte records of predictor, low byte first, and index. Mono still has the
    // second record, filled with zeros.
    for (int c = 0; c < 2; ++c) {
      const int predictor = c < channels ? d[c].predictor : 0;
      const int index = c < channels ? d[c].index : 0;
      EXPECT_EQ(static_cast<std::int16_t>(LoadLE16(data + 3 * c)), predictor) << "block at " << done;
      EXPECT_EQ(data[3 * c + 2], index) << "block at " << done;
    }
    data += 6;
  }
  return out;
}

TEST(Sound, CodedBlocksDecodeToTheSineAbove25Decibels) {
  for (std::uint16_t channels : {1, 2}) {
    const std::size_t frames = 5003;  // several blocks and a short last one
    const Buffer pcm = test::SinePcm(frames, channels, 37.3, 12000);
    const std::optional<Buffer> stored = ConvertWave(test::WaveFile(channels, 16, pcm), "music.wav");
    ASSERT_TRUE(stored);
    const TSoundHeader h = HeaderOf(*stored);
    ASSERT_TRUE(h.Coded);
    const std::uint32_t length = LoadLE32(h.Wave + 40);
    EXPECT_EQ(length % (channels == 1 ? 4 : 8), 0u);
    // In mono, 5003 frames are 10006 bytes, 10004 after rounding: 2501 code bytes and 5 blocks
    // with 6 state bytes each, 2531 in all.
    EXPECT_EQ(static_cast<std::size_t>(h.DataSize), (length + 3) / 4 + 6 * ((length + 2047) / 2048));
    const auto decoded = DecodeBlocks(stored->data() + kSoundHeaderSize, length, channels);
    for (int c = 0; c < channels; ++c) {
      double signal = 0;
      double noise = 0;
      const auto& samples = decoded[static_cast<std::size_t>(c)];
      ASSERT_EQ(samples.size(), length / 2 / channels);
      for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto original = static_cast<std::int16_t>(
            LoadLE16(pcm.data() + 2 * (i * channels + static_cast<std::size_t>(c))));
        signal += static_cast<double>(original) * original;
        noise += static_cast<double>(original - samples[i]) * (original - samples[i]);
      }
      EXPECT_GT(10 * std::log10(signal / noise), 25.0) << channels << " channels, channel " << c;
    }
  }
}

// The coder step by step as the format describes it, to hold the fast coder to.
struct LiteralCoder {
  int predictor = 0;
  int index = 0;
  int Code(int sample) {
    static const int steps[89] = {
        7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
        31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
        130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
        544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
        2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
        9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
    static const int indexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
    const int step = steps[index];
    int diff = sample - predictor;
    int sign = 0;
    if (diff < 0) {
      sign = 8;
      diff = -diff;
    }
    int code = 0;
    // Traced from the start with sample 5: 5 is under 7 but at least 3, and the 2 left is at least
    // 1, so the code is 3. The delta is 0 + 3 + 1 = 4, the predictor becomes 4, and the index
    // would go to -1 and is held at 0.
    int delta = step / 8;
    if (diff >= step) {
      code = 4;
      diff -= step;
      delta += step;
    }
    if (diff >= step / 2) {
      code |= 2;
      diff -= step / 2;
      delta += step / 2;
    }
    if (diff >= step / 4) {
      code |= 1;
      delta += step / 4;
    }
    // The predictor moves by the delta that a decoder rebuilds from the code, not to the sample
    // itself, so coder and decoder stay in step.
    predictor = sign ? predictor - delta : predictor + delta;
    predictor = predictor > 32767 ? 32767 : predictor < -32768 ? -32768 : predictor;
    code |= sign;
    index += indexTable[code];
    index = index < 0 ? 0 : index > 88 ? 88 : index;
    return code;
  }
};

TEST(Sound, CoderMatchesTheStepByStepCoderOnNoiseAndExtremes) {
  Buffer pcm = test::NoiseBytes(3 * 2048 + 512, 77);
  // Samples alternate between 32512 and -32768. In mono that is a jump at each sample; in stereo
  // interleaving holds one channel at the top and the other at the bottom.
  for (std::size_t i = 0; i < 400; i += 2) {  // full-scale jumps that drive the clamps
    pcm[i] = 0;
    pcm[i + 1] = (i / 2) % 2 ? 0x80 : 0x7F;
  }
  for (std::size_t i = 400; i < 4400;
       i += 2) {  // quiet sound: small steps, where ties with a threshold are common
    const auto v = static_cast<std::int16_t>(static_cast<int>(pcm[i] % 49) - 24);
    pcm[i] = static_cast<std::uint8_t>(v);
    pcm[i + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8);
  }
  for (bool stereo : {false, true}) {
    Buffer coded(AdpcmCodedSize(pcm.size()));
    EncodeAdpcmBlocks(pcm.data(), pcm.size(), stereo, coded.data());
    // Made anew for mono and for stereo, as each EncodeAdpcmBlocks call starts from zero, but kept
    // across the blocks of one run.
    LiteralCoder channel[2];
    Buffer expected;
    for (std::size_t done = 0; done < pcm.size(); done += 2048) {
      const std::size_t n = std::min<std::size_t>(2048, pcm.size() - done);
      const int channels = stereo ? 2 : 1;
      for (int c = 0; c < channels; ++c) {
        const std::size_t samples = n / 2 / static_cast<std::size_t>(channels);
        // The block lengths here, 2048 and 512, leave an even number of samples per channel in
        // both modes, so k + 1 stays inside the block. The earlier sample goes in the high half of
        // the byte.
        for (std::size_t k = 0; k < samples; k += 2) {
          const auto at = [&](std::size_t j) {
            return static_cast<std::int16_t>(
                LoadLE16(pcm.data() + done +
                         2 * (j * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c))));
          };
          const int high = channel[c].Code(at(k));
          const int low = channel[c].Code(at(k + 1));
          expected.push_back(static_cast<std::uint8_t>((high << 4) | low));
        }
      }
      for (int c = 0; c < 2; ++c) {
        expected.push_back(static_cast<std::uint8_t>(c < channels ? channel[c].predictor : 0));
        expected.push_back(static_cast<std::uint8_t>((c < channels ? channel[c].predictor : 0) >> 8));
        expected.push_back(static_cast<std::uint8_t>(c < channels ? channel[c].index : 0));
      }
    }
    // Comparing whole buffers also checks AdpcmCodedSize: 6656 PCM bytes make 1664 code bytes and
    // 4 times 6 state bytes, 1688.
    EXPECT_EQ(coded, expected) << (stereo ? "stereo" : "mono");
  }
}

}  // namespace
}  // namespace qvp::gamearchive
