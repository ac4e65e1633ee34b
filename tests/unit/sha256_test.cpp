#include "base/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace qvp {
namespace {

TEST(Sha256, KnownAnswers) {
  struct Case {
    std::string input;
    const char* digest;
  };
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
