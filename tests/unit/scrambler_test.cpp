/*
 * Checks the scrambler, which adds one decimal digit of the key to each byte modulo 256, and its
 * inverse, which takes the same digits away again.
 */
#include "uninstall/scrambler.h"

#include <gtest/gtest.h>

namespace qvp::uninstall {
namespace {

TEST(Scrambler, RaisesEachByteByItsKeyDigitAndWraps) {
  EXPECT_EQ(ScrambleText("0123", "aaaaaa"), "abcdab");  // the key starts over after four bytes
  EXPECT_EQ(ScrambleText("3", "\xFF"), "\x02");         // modulo 256
  EXPECT_EQ(UnscrambleText("3", "\x02"), "\xFF");
  EXPECT_EQ(ScrambleText("0", "same"), "same");
  EXPECT_EQ(ScrambleText("123", ""), "");
}

TEST(Scrambler, KeysAreSettingsOf244DigitsThatRoundTrip) {
  for (std::string_view key : {InstallLogKey(), ArchiveCommandKey()}) {
    EXPECT_EQ(key.size(), 244u);
    EXPECT_EQ(key.find_first_not_of("0123456789"), std::string_view::npos);
    AnsiString text;
    // 600 bytes go through a 244-digit key more than twice, and steps of 7 reach all 256 byte
    // values.
    for (int i = 0; i < 600; ++i) text.push_back(static_cast<char>(i * 7));
    EXPECT_EQ(UnscrambleText(key, ScrambleText(key, text)), text);
  }
  EXPECT_NE(InstallLogKey(), ArchiveCommandKey());
}

}  // namespace
}  // namespace qvp::uninstall
