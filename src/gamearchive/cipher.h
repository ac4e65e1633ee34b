#pragma once
// The cipher that keeps a game archive's password from being read off its
// trailer at a glance: two additive passes whose key digits come from the
// sine and cosine of two one-byte parameters stored beside the text.
#include <cstdint>
#include <vector>

#include "base/types.h"

namespace qvp::gamearchive {

// Digits 1 to 9; a zero never stands in a key.
using DigitKey = std::vector<std::uint8_t>;

// The nonzero digits of sin(parameter) and of cos(parameter), the parameter
// taken as radians, rounded to 15 significant digits. Computed exactly enough
// that the 15th digit never depends on the machine's floating point.
DigitKey SineKey(std::uint8_t parameter);
DigitKey CosineKey(std::uint8_t parameter);

// The digit key of a value given by its decimal significand (digits, the
// first nonzero unless the value is zero) and decimal exponent (the value is
// 0.d1d2d3... x 10^exponent) as the general 15-digit format writes it.
DigitKey DigitKeyOfDecimal(const std::vector<std::uint8_t>& digits, int exponent, bool negative);

class TEncryptionType {
 public:
  virtual ~TEncryptionType() = default;
  virtual AnsiString Encrypt(const AnsiString& plain) const = 0;
  virtual AnsiString Decrypt(const AnsiString& enciphered) const = 0;
};

class TVarneEncryptionType : public TEncryptionType {
 public:
  TVarneEncryptionType(std::uint8_t key1, std::uint8_t key2) : Key1(key1), Key2(key2) {}
  // An empty digit key leaves the passes undefined: such parameters are refused by the caller.
  bool KeysUsable() const;
  AnsiString Encrypt(const AnsiString& plain) const override;
  AnsiString Decrypt(const AnsiString& enciphered) const override;

  std::uint8_t Key1 = 0;
  std::uint8_t Key2 = 0;
};

}  // namespace qvp::gamearchive
