/*
 * Checks the one-call CRC-32 against a known value and against the register form that takes data
 * in pieces.
 */
#include "archive/crc32.h"

#include <gtest/gtest.h>

#include "support/scratch.h"

namespace qvp::archive {
namespace {

TEST(Crc32, CheckValueOfTheNineDigits) {
  std::uint32_t crc = 0;
  ASSERT_TRUE(CalcCRC32("123456789", 9, crc));
  EXPECT_EQ(crc, 0xCBF43926u);  // the published check value of CRC-32/ISO-HDLC
}

TEST(Crc32, ZeroBytesLeaveTheValueUntouched) {
  std::uint32_t crc = 0x12345678u;
  EXPECT_TRUE(CalcCRC32(nullptr, 0, crc));
  EXPECT_EQ(crc, 0x12345678u);
}

TEST(Crc32, RegisterFedInPiecesEqualsOneCall) {
  const Buffer data = test::NoiseBytes(10000, 7);
  std::uint32_t whole = 0;
  ASSERT_TRUE(CalcCRC32(data.data(), data.size(), whole));
  // The register form leaves preset and final inversion to the caller. Pieces of 333 bytes make 30
  // full steps and a last one of 10, so an uneven end is covered too.
  std::uint32_t reg = kCrcRegisterPreset;
  for (std::size_t pos = 0; pos < data.size(); pos += 333)
    reg = UpdateCRC32(reg, data.data() + pos, std::min<std::size_t>(333, data.size() - pos));
  EXPECT_EQ(reg ^ 0xFFFFFFFFu, whole);
}

}  // namespace
}  // namespace qvp::archive
