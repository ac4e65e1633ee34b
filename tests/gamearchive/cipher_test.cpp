// The password cipher: digit keys from sine and cosine, and the two passes.
#include <gtest/gtest.h>

#include "gamearchive/cipher.h"
#include "gamearchive/game_archive_fixture.h"

namespace qvp::gamearchive {
namespace {

// Both keys are compared with digits taken from decimal text in the reference table, so the
// product's floating point and rounding are checked against values it did not compute.
TEST(DigitKeys, MatchValuesComputedApartForEveryParameter) {
  for (const test::TrigReference& r : test::kTrigReference) {
    const auto n = static_cast<std::uint8_t>(r.N);
    EXPECT_EQ(SineKey(n), test::ReferenceKey(r.Sine)) << "sin " << r.N << " = " << r.Sine;
    EXPECT_EQ(CosineKey(n), test::ReferenceKey(r.Cosine)) << "cos " << r.N << " = " << r.Cosine;
  }
  EXPECT_TRUE(SineKey(0).empty()) << "sin 0 is written 0.0";
  EXPECT_EQ(CosineKey(0), DigitKey{1});
}

// The value is 0.d1d2... times ten to the exponent, so {1, 2} with -4 is 0.000012. One step
// further in either direction the number is written in scientific form, and its exponent digits
// join the key without zeros: 1.03E-12 gives 1, 3, 1, 2.
TEST(DigitKeys, GeneralFormatKeepsExponentDigitsOnlyInScientificForm) {
  struct Case {
    std::vector<std::uint8_t> digits;
    int exponent;
    DigitKey key;
  };
  const Case cases[] = {
      {{1, 2}, -4, {1, 2}},            // 0.000012
      {{1, 2}, -5, {1, 2, 6}},         // 1.2E-6
      {{1, 0, 3}, -11, {1, 3, 1, 2}},  // 1.03E-12
      {{1, 2}, 15, {1, 2}},            // 120000000000000
      {{1, 2}, 16, {1, 2, 1, 5}},      // 1.2E15
      {{0}, 1, {}},                    // 0
  };
  for (const Case& c : cases)
    EXPECT_EQ(DigitKeyOfDecimal(c.digits, c.exponent, false), c.key) << "exponent " << c.exponent;
}

// The cipher as written out: X[i] = P[i] + A[i], Y[i] = X[n-1-i] + B[i], keys cycling.
AnsiString ReferenceEncrypt(const AnsiString& p, std::uint8_t key1, std::uint8_t key2) {
  // The table is indexed by the parameter itself, so its rows must stand in order of N. A key1 of
  // 0 has no digits and would make the modulus below zero for any text that is not empty.
  const auto a = test::ReferenceKey(test::kTrigReference[key1].Sine);
  const auto b = test::ReferenceKey(test::kTrigReference[key2].Cosine);
  const std::size_t n = p.size();
  AnsiString x(n, '\0');
  AnsiString y(n, '\0');
  for (std::size_t i = 0; i < n; ++i)
    x[i] = static_cast<char>(static_cast<std::uint8_t>(p[i]) + a[i % a.size()]);
  // The second pass reads the first one's result from its end, so it can start only when x is
  // complete.
  for (std::size_t i = 0; i < n; ++i)
    y[i] = static_cast<char>(static_cast<std::uint8_t>(x[n - 1 - i]) + b[i % b.size()]);
  return y;
}

TEST(Varne, EnciphersAsWrittenOutAndBack) {
  // The bytes near 0xff make the sums wrap: 0xff + 1 is stored as 0x00. The two longest texts
  // outrun a key of at most 15 digits, so the keys must cycle.
  const AnsiString texts[] = {"",
                              "a",
                              "Secret9",
                              AnsiString("\xfa\xfb\xfc\xfd\xfe\xff", 6),
                              AnsiString(41, 'z') + "!",
                              "The quick brown fox jumps over the lazy dog 0123456789"};
  const std::pair<int, int> keys[] = {{2, 2}, {2, 6}, {6, 3}, {4, 5}, {1, 255}, {113, 91}};
  for (const auto& [k1, k2] : keys) {
    const TVarneEncryptionType cipher(static_cast<std::uint8_t>(k1), static_cast<std::uint8_t>(k2));
    const TEncryptionType& base = cipher;
    for (const AnsiString& text : texts) {
      const AnsiString y = base.Encrypt(text);
      EXPECT_EQ(y, ReferenceEncrypt(text, static_cast<std::uint8_t>(k1), static_cast<std::uint8_t>(k2)))
          << k1 << "/" << k2 << " " << text;
      EXPECT_EQ(base.Decrypt(y), text);
    }
  }
}

TEST(Varne, ParameterZeroGivesAnEmptyKeyThatIsNotUsable) {
  EXPECT_FALSE(TVarneEncryptionType(0, 3).KeysUsable());
  EXPECT_TRUE(TVarneEncryptionType(3, 0).KeysUsable()) << "cos 0 = 1 keeps one digit";
}

}  // namespace
}  // namespace qvp::gamearchive
