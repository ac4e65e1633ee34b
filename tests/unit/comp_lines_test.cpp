/*
 * Puts compiled lines through their stored block form and back, and feeds the decoder blocks that
 * are cut short or claim more than they hold. Most checks either encode the shared sample and
 * decode it again, or write the block's bytes by hand to reach counts the encoder would not
 * produce. A refusal shows as a FormatError.
 */
#include "archive/comp_lines.h"

#include <gtest/gtest.h>

#include "base/endian.h"
#include "base/errors.h"

namespace qvp::archive {
namespace {

std::vector<TCompLine> SampleLines() {
  return {
      {0, {"start"}, 1, 0},                            // a label
      {5, {"1", "$INSTDIR\\data", "HKCU", ""}, 4, 1},  // an empty argument
      {17, {}, 0, 2},                                  // no arguments
      {-1, {}, 0, 3},
      {3, {AnsiString(1000, 'a'), "caf\xE9"}, 2, 4},
  };
}

TEST(CompiledLines, RoundTripKeepsEveryField) {
  const Buffer stored = Encoded(EncodeCompiledLines, SampleLines());
  TCompLines lines;
  lines.Lines = Decoded(archive::DecodeCompiledLines, stored.data(),
                        static_cast<std::uint32_t>(stored.size()), "Record");
  EXPECT_EQ(lines.Lines, SampleLines());
}

TEST(CompiledLines, StoredOrderIsCommandIndexCount) {
  const Buffer stored = Encoded(EncodeCompiledLines, {{7, {"ab"}, 1, 9}});
  // The line count 1 takes two bytes, then command 7, index 9 and argument count 1 take four each,
  // low byte first. The argument follows as a two-byte length and its characters. The initializer
  // above names the count before the index, so a swap of 9 and 1 would show here.
  const Buffer expected = {1, 0, 7, 0, 0, 0, 9, 0, 0, 0, 1, 0, 0, 0, 2, 0, 'a', 'b'};
  EXPECT_EQ(stored, expected);
}

TEST(CompiledLines, NegativeArgumentCountReadsNoArguments) {
  Buffer stored;
  ByteWriter w(stored);
  w.U16(1);
  w.I32(4);
  w.I32(0);
  w.I32(-3);
  TCompLines lines;
  lines.Lines = Decoded(archive::DecodeCompiledLines, stored.data(),
                        static_cast<std::uint32_t>(stored.size()), "Record");
  ASSERT_EQ(lines.Lines.size(), 1u);
  EXPECT_TRUE(lines.Lines[0].Args.empty());
  EXPECT_EQ(lines.Lines[0].ArgCount, 0);
}

TEST(CompiledLines, ShortOrOverstatedBlocksFailCleanly) {
  const Buffer stored = Encoded(EncodeCompiledLines, SampleLines());
  // Stops one byte before the full size, so each strict prefix must fail, the empty one included.
  for (std::uint32_t cut = 0; cut < stored.size(); ++cut) {
    TCompLines lines;
    EXPECT_THROW(lines.Lines = Decoded(archive::DecodeCompiledLines, stored.data(), cut, "Record"),
                 FormatError)
        << "cut at " << cut;
  }
  // Counts far beyond the block are refused before anything is allocated for them.
  Buffer huge;
  ByteWriter w(huge);
  w.U16(65535);
  w.I32(1);
  w.I32(0);
  w.I32(0x7FFFFFFF);
  TCompLines lines;
  EXPECT_THROW(lines.Lines = Decoded(archive::DecodeCompiledLines, huge.data(),
                                     static_cast<std::uint32_t>(huge.size()), "Record"),
               FormatError);
  Buffer manyArgs;
  ByteWriter m(manyArgs);
  m.U16(1);
  m.I32(1);
  m.I32(0);
  m.I32(0x7FFFFFFF);
  EXPECT_THROW(lines.Lines = Decoded(archive::DecodeCompiledLines, manyArgs.data(),
                                     static_cast<std::uint32_t>(manyArgs.size()), "Record"),
               FormatError);
}

TEST(CompiledLines, MoreThan65535LinesCannotBeStored) {
  EXPECT_THROW(Encoded(EncodeCompiledLines, std::vector<TCompLine>(65536)), FormatError);
}

}  // namespace
}  // namespace qvp::archive
