#include "base/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qvp {
namespace {

TEST(Sha256, KnownAnswers) {
  struct Case {
    std::string input;
    const char* digest;
  };
  // A block has 64 bytes, and padding needs at least 9 of them: a marker byte and an 8-byte
  // length. So 55 bytes fit one block and 56 do not. A million bytes is exactly 15625 blocks,
  // which leaves the padding a block of its own.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",  // 56 bytes: the length spills into a
                                                                    // second block
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopq"
       "rstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.input.data());
    EXPECT_EQ(Sha256Hex(bytes, c.input.size()), c.digest) << c.input.size() << " bytes";
  }
}

// Every length from none to past four blocks, and long runs, against digests
// taken elsewhere (Python's hashlib): the digests of each, hashed together.
// The processor's SHA instructions, where they are used, give the same.
TEST(Sha256, EveryLengthGivesTheDigestTakenElsewhere) {
  Buffer data(70000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  std::vector<std::size_t> sizes;
  for (std::size_t n = 0; n < 300; ++n) sizes.push_back(n);
  for (std::size_t n : {4096u, 65537u, 70000u}) sizes.push_back(n);
  Sha256Stream all;
  for (std::size_t n : sizes) {
    const Sha256Digest digest = Sha256(data.data(), n);
    all.Update(digest.data(), digest.size());
  }
  const Sha256Digest digest = all.Final();
  std::string hex;
  for (std::uint8_t byte : digest) {
    static const char kHex[] = "0123456789abcdef";
    hex += kHex[byte >> 4];
    hex += kHex[byte & 15];
  }
  EXPECT_EQ(hex, "5bdf4e7060cbc098079d8cdc6ad2251029c0acda0fdf5bd3da1cf9f2987e507e")
      << (Sha256UsesProcessorInstructions() ? "with" : "without") << " the processor's SHA instructions";
}

// Fed in pieces of any size, across the 64-byte blocks and the padding's edge,
// the stream gives the digest of the whole.
TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
  std::string input;
  for (int i = 0; i < 300; ++i) input += static_cast<char>('a' + i * 7 % 26);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(input.data());
  for (std::size_t size : {0u, 55u, 56u, 64u, 119u, 300u}) {
    const Sha256Digest whole = Sha256(bytes, size);
    for (std::size_t piece : {1u, 3u, 63u, 64u, 65u, 200u}) {
      Sha256Stream stream;
      for (std::size_t at = 0; at < size; at += piece) stream.Update(bytes + at, std::min(piece, size - at));
      EXPECT_EQ(stream.Final(), whole) << size << " bytes in pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace qvp
