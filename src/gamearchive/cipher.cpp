#include "gamearchive/cipher.h"

#include <array>

namespace qvp::gamearchive {
namespace {

// A non-negative fixed-point number: 8 limbs of 32 bits after the point, two
// before it, least significant first. 256 fraction bits carry sine and cosine
// far past the digits the keys need, on every compiler and processor alike.
constexpr int kFractionLimbs = 8;
constexpr int kLimbs = kFractionLimbs + 2;
using Fixed = std::array<std::uint32_t, kLimbs>;

// pi/2 = 1.921FB54442D18469898CC51701B839A252049C1114CF98E804177D4C76273644... (hexadecimal)
constexpr Fixed kHalfPi = {0x76273644, 0x04177D4C, 0x14CF98E8, 0x52049C11, 0x01B839A2,
                           0x898CC517, 0x42D18469, 0x921FB544, 0x00000001, 0x00000000};

Fixed FromInteger(std::uint32_t value) {
  Fixed f{};
  f[kFractionLimbs] = value;
  return f;
}

bool IsZero(const Fixed& a) {
  for (std::uint32_t limb : a)
    if (limb != 0) return false;
  return true;
}

bool LessThan(const Fixed& a, const Fixed& b) {
  for (int i = kLimbs - 1; i >= 0; --i)
    if (a[i] != b[i]) return a[i] < b[i];
  return false;
}

Fixed Add(const Fixed& a, const Fixed& b) {
  Fixed r{};
  std::uint64_t carry = 0;
  for (int i = 0; i < kLimbs; ++i) {
    const std::uint64_t sum = static_cast<std::uint64_t>(a[i]) + b[i] + carry;
    r[i] = static_cast<std::uint32_t>(sum);
    carry = sum >> 32;
  }
  return r;
}

// a - b for a >= b.
Fixed Subtract(const Fixed& a, const Fixed& b) {
  Fixed r{};
  std::int64_t borrow = 0;
  for (int i = 0; i < kLimbs; ++i) {
    std::int64_t diff = static_cast<std::int64_t>(a[i]) - b[i] - borrow;
    borrow = diff < 0 ? 1 : 0;
    if (diff < 0) diff += std::int64_t{1} << 32;
    r[i] = static_cast<std::uint32_t>(diff);
  }
  return r;
}

Fixed Multiply(const Fixed& a, const Fixed& b) {
  std::array<std::uint64_t, 2 * kLimbs + 1> wide{};
  for (int i = 0; i < kLimbs; ++i) {
    std::uint64_t carry = 0;
    for (int j = 0; j < kLimbs; ++j) {
      const std::uint64_t t = static_cast<std::uint64_t>(a[i]) * b[j] + wide[i + j] + carry;
      wide[i + j] = t & 0xFFFFFFFFu;
      carry = t >> 32;
    }
    wide[i + kLimbs] += carry;
  }
  Fixed r{};
  for (int i = 0; i < kLimbs; ++i) r[i] = static_cast<std::uint32_t>(wide[i + kFractionLimbs]);
  return r;
}

Fixed DivideSmall(const Fixed& a, std::uint32_t divisor) {
  Fixed r{};
  std::uint64_t remainder = 0;
  for (int i = kLimbs - 1; i >= 0; --i) {
    const std::uint64_t current = (remainder << 32) | a[i];
    r[i] = static_cast<std::uint32_t>(current / divisor);
    remainder = current % divisor;
  }
  return r;
}

// sin r (odd) or cos r (not odd) for 0 <= r < pi/2 by the Taylor series,
// positive and negative terms summed apart so that every step stays unsigned.
Fixed Series(const Fixed& r, bool odd) {
  const Fixed square = Multiply(r, r);
  Fixed term = odd ? r : FromInteger(1);
  Fixed positive = term;
  Fixed negative{};
  std::uint32_t k = odd ? 1 : 0;
  for (bool subtract = true; !IsZero(term); subtract = !subtract) {
    term = DivideSmall(DivideSmall(Multiply(term, square), k + 1), k + 2);
    k += 2;
    if (subtract)
      negative = Add(negative, term);
    else
      positive = Add(positive, term);
  }
  return Subtract(positive, negative);
}

struct Signed {
  Fixed Magnitude;
  bool Negative = false;
};

// sin or cos of an integer angle in radians: the angle less whole quarter
// turns, then the quadrant picks the series and the sign.
Signed SineOrCosine(std::uint8_t angle, bool cosine) {
  Fixed r = FromInteger(angle);
  unsigned quadrant = cosine ? 1 : 0;  // cos x = sin(x + pi/2)
  while (!LessThan(r, kHalfPi)) {
    r = Subtract(r, kHalfPi);
    ++quadrant;
  }
  switch (quadrant % 4) {
    case 0:
      return {Series(r, true), false};
    case 1:
      return {Series(r, false), false};
    case 2:
      return {Series(r, true), true};
    default:
      return {Series(r, false), true};
  }
}

// Rounds to 15 significant digits (half away from zero) and forms the key.
DigitKey KeyOf(const Signed& value) {
  constexpr int kSignificant = 15;
  constexpr int kFractionDigits = 45;
  std::vector<std::uint8_t> digits;  // the integer part (0 or 1 here), then the fraction
  std::uint32_t whole = value.Magnitude[kFractionLimbs];
  std::vector<std::uint8_t> wholeDigits;
  do {
    wholeDigits.insert(wholeDigits.begin(), static_cast<std::uint8_t>(whole % 10));
    whole /= 10;
  } while (whole != 0);
  digits = wholeDigits;
  Fixed fraction = value.Magnitude;
  fraction[kFractionLimbs] = fraction[kFractionLimbs + 1] = 0;
  for (int i = 0; i < kFractionDigits; ++i) {
    std::uint64_t carry = 0;
    for (int j = 0; j < kFractionLimbs; ++j) {
      const std::uint64_t t = static_cast<std::uint64_t>(fraction[j]) * 10 + carry;
      fraction[j] = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    digits.push_back(static_cast<std::uint8_t>(carry));
  }
  std::size_t first = 0;
  while (first < digits.size() && digits[first] == 0) ++first;
  if (first == digits.size()) return {};  // zero: written "0", then "0.0"
  int exponent = static_cast<int>(wholeDigits.size()) - static_cast<int>(first);
  std::vector<std::uint8_t> significand(digits.begin() + static_cast<std::ptrdiff_t>(first),
                                        digits.begin() + static_cast<std::ptrdiff_t>(first) + kSignificant);
  if (digits[first + kSignificant] >= 5) {
    int i = kSignificant - 1;
    while (i >= 0 && significand[static_cast<std::size_t>(i)] == 9)
      significand[static_cast<std::size_t>(i--)] = 0;
    if (i >= 0) {
      ++significand[static_cast<std::size_t>(i)];
    } else {
      significand.insert(significand.begin(), 1);
      significand.pop_back();
      ++exponent;
    }
  }
  return DigitKeyOfDecimal(significand, exponent, value.Negative);
}

AnsiString AddPass(const AnsiString& text, const DigitKey& key, bool reversed) {
  const std::size_t n = text.size();
  AnsiString out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) {
    const auto source = static_cast<std::uint8_t>(reversed ? text[n - 1 - i] : text[i]);
    out[i] = static_cast<char>(static_cast<std::uint8_t>(source + key[i % key.size()]));
  }
  return out;
}

AnsiString SubtractPass(const AnsiString& text, const DigitKey& key, bool reversed) {
  const std::size_t n = text.size();
  AnsiString out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<char>(
        static_cast<std::uint8_t>(static_cast<std::uint8_t>(text[i]) - key[i % key.size()]));
    out[reversed ? n - 1 - i : i] = c;
  }
  return out;
}

}  // namespace

DigitKey DigitKeyOfDecimal(const std::vector<std::uint8_t>& digits, int exponent, bool) {
  // Signs, points and zeros never reach a key; what remains is the nonzero
  // significant digits and, in scientific form, those of the exponent.
  DigitKey key;
  for (std::uint8_t d : digits)
    if (d != 0) key.push_back(d);
  if (key.empty()) return key;
  const bool scientific = exponent < -4 || exponent > 15;
  if (scientific) {
    int shown = exponent - 1;  // d1.d2d3... E shown
    if (shown < 0) shown = -shown;
    DigitKey exponentDigits;
    do {
      if (shown % 10 != 0)
        exponentDigits.insert(exponentDigits.begin(), static_cast<std::uint8_t>(shown % 10));
      shown /= 10;
    } while (shown != 0);
    key.insert(key.end(), exponentDigits.begin(), exponentDigits.end());
  }
  return key;
}

DigitKey SineKey(std::uint8_t parameter) { return KeyOf(SineOrCosine(parameter, false)); }
DigitKey CosineKey(std::uint8_t parameter) { return KeyOf(SineOrCosine(parameter, true)); }

bool TVarneEncryptionType::KeysUsable() const { return !SineKey(Key1).empty() && !CosineKey(Key2).empty(); }

AnsiString TVarneEncryptionType::Encrypt(const AnsiString& plain) const {
  const DigitKey a = SineKey(Key1);
  const DigitKey b = CosineKey(Key2);
  if (a.empty() || b.empty()) return plain;
  return AddPass(AddPass(plain, a, false), b, true);
}

AnsiString TVarneEncryptionType::Decrypt(const AnsiString& enciphered) const {
  const DigitKey a = SineKey(Key1);
  const DigitKey b = CosineKey(Key2);
  if (a.empty() || b.empty()) return enciphered;
  return SubtractPass(SubtractPass(enciphered, b, true), a, false);
}

}  // namespace qvp::gamearchive
