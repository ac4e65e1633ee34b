/*
 * Checks the CRC in both its forms, the single call and the object fed piece by piece, against a
 * known value and against each other.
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

TEST(Crc32, FedInPiecesEqualsOneCall) {
  const Buffer data = test::NoiseBytes(10000, 7);
  std::uint32_t whole = 0;
  ASSERT_TRUE(CalcCRC32(data.data(), data.size(), whole));
  // Pieces of 333 bytes leave a last one of 10, since 30 of them make 9990; std::min keeps that
  // last update inside the buffer.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{333}, data.size()}) {
    Crc32 crc;
    for (std::size_t pos = 0; pos < data.size(); pos += piece)
      crc.Update(data.data() + pos, std::min(piece, data.size() - pos));
    EXPECT_EQ(crc.Value(), whole) << piece;
  }
  EXPECT_EQ(Crc32().Value(), 0u) << "nothing fed";
  EXPECT_EQ(Crc32Of(data.data(), data.size()), whole);
}

}  // namespace
}  // namespace qvp::archive
