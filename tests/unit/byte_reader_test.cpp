// The one bounded reader of stored records.
#include "base/byte_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "base/errors.h"

namespace qvp {
namespace {

// The fields lie end to end: U8 at 0, U16 at 1, I32 at 3, U32 at 7, then at 11 a 16-bit length of
// 2 and its text, which ends at 15.
TEST(ByteReader, FieldsAreLittleEndianAndTheOffsetFollows) {
  const std::uint8_t block[] = {0x7F, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 0x78, 0x56, 0x34,
                                0x12, 2,    0,    'h',  'i',  'a',  'b',  'c',  9};
  ByteReader reader(block, sizeof block);
  EXPECT_EQ(reader.U8(), 0x7F);
  EXPECT_EQ(reader.U16(), 0x1234);
  EXPECT_EQ(reader.I32(), -2);
  EXPECT_EQ(reader.U32(), 0x12345678u);
  EXPECT_EQ(reader.Text16(), "hi");
  EXPECT_EQ(reader.Offset(), 15u);
  EXPECT_EQ(reader.Text(2), "ab");
  reader.Skip(1);
  EXPECT_EQ(reader.Remaining(), 1u);
  EXPECT_EQ(reader.U16At(1, "x"), 0x1234) << "named offsets leave the position alone";
  EXPECT_EQ(reader.U32At(7, "x"), 0x12345678u);
  EXPECT_EQ(reader.Offset(), 18u);
  std::uint8_t out[4] = {0, 0, 0, 0};
  // ReadSome gives what is left instead of raising: one byte of the four asked for, then none.
  EXPECT_EQ(reader.ReadSome(out, 4), 1u);
  EXPECT_EQ(out[0], 9);
  EXPECT_EQ(reader.ReadSome(out, 4), 0u);
}

TEST(ByteReader, EveryReadPastTheEndRaisesNamingWhatAndWhere) {
  const std::uint8_t block[] = {5, 0, 'a', 'b', 0xFF};
  struct Case {
    const char* what;
    std::function<void(ByteReader&)> read;
    std::string message;
  };
  // The offset in the message is where the failed read began, not the end of the block: Text16 has
  // already taken its length, so the text fails at 2. The values near SIZE_MAX test the bounds
  // check for overflow: SIZE_MAX - 1 plus 4 wraps round to 2, which looks as if it lay inside the
  // 5 bytes. Seek itself accepts a place past the end; the read after it raises.
  const Case cases[] = {
      {"text longer than the block", [](ByteReader& r) { r.Text16("the name"); },
       "The log ends inside the name at offset 2 of 5 bytes"},
      {"32-bit value at the end", [](ByteReader& r) { r.Skip(3), r.U32("the size"); },
       "The log ends inside the size at offset 3 of 5 bytes"},
      {"skip too far", [](ByteReader& r) { r.Skip(6, "padding"); },
       "The log ends inside padding at offset 0 of 5 bytes"},
      {"field at a named offset", [](ByteReader& r) { r.U16At(4, "the group"); },
       "The log ends inside the group at offset 4 of 5 bytes"},
      {"offset beyond the block", [](ByteReader& r) { r.U32At(SIZE_MAX - 1, "the CRC"); },
       "The log ends inside the CRC at offset " + std::to_string(SIZE_MAX - 1) + " of 5 bytes"},
      {"read after a seek past the end", [](ByteReader& r) { r.Seek(9), r.U8("a flag"); },
       "The log ends inside a flag at offset 9 of 5 bytes"},
      {"huge fixed text", [](ByteReader& r) { r.Text(SIZE_MAX, "the text"); },
       "The log ends inside the text at offset 0 of 5 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The third argument is the name that opens each message.
    ByteReader reader(block, sizeof block, "The log");
    try {
      c.read(reader);
      ADD_FAILURE() << "no error";
    } catch (const FormatError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  ByteReader empty(nullptr, 7);
  EXPECT_EQ(empty.Size(), 0u) << "no bytes behind a null block";
  EXPECT_THROW(empty.U8(), FormatError);
}

}  // namespace
}  // namespace qvp
