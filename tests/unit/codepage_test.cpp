/*
 * Checks the conversions between code page 1252, UTF-16 and UTF-8, including what has no
 * counterpart: encoding to 1252 then gives no result at all, while bad UTF-8 becomes U+FFFD.
 */
#include "base/codepage.h"

#include <gtest/gtest.h>

namespace qvp {
namespace {

TEST(CodePage1252, DecodesEveryByteAndEncodesBack) {
  AnsiString all;
  // Zero is left out, so byte b lies at index b - 1 in both strings.
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  const WideString wide = DecodeCp1252(all);
  ASSERT_EQ(wide.size(), all.size());
  EXPECT_EQ(wide[0x80 - 1], u'\u20AC');  // euro sign
  EXPECT_EQ(wide[0xE9 - 1], u'\u00E9');
  EXPECT_EQ(EncodeCp1252(wide), all);
  EXPECT_FALSE(EncodeCp1252(u"\u4E2D"));  // not in the code page
}

TEST(CodePage1252, LowerCasesLettersOnly) {
  EXPECT_EQ(LowerCaseCp1252("SetupInfo \xC4\xD6\xDC\xD7\x8A\x9F[]"), "setupinfo \xE4\xF6\xFC\xD7\x9A\xFF[]");
}

TEST(Utf8, RoundTripsAndReplacesBadSequences) {
  const WideString text = u"Caf\u00E9 \u20AC \U0001F600";
  EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(text)), text);
  EXPECT_EQ(Utf16ToUtf8(u"\u00E9"), "\xC3\xA9");
  EXPECT_EQ(Utf8ToUtf16("a\xC3"), u"a\uFFFD");          // cut sequence
  EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");  // overlong form
}

}  // namespace
}  // namespace qvp
