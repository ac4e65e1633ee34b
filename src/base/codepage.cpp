/*
 * Converts text between code page 1252, UTF-16 and UTF-8, and lower-cases code page bytes. Both
 * 1252 directions share one table, indexed by byte when decoding and searched when encoding, so
 * decoded text encodes back to the same bytes. EncodeCp1252 gives up at the first character
 * without a byte, whereas the UTF conversions put U+FFFD for malformed input and carry on.
 */
#include "base/codepage.h"

#include <array>

namespace qvp {
namespace {

// Bytes 0x80..0x9F; the rest of the code page equals Latin-1.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::optional<unsigned char> EncodeCp1252Char(char16_t c) {
  // Values 0x80 to 0x9F must go through the table: 0x0081 is found there, while 0x0080 is not and
  // has no byte.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<unsigned char>(c);
  for (std::size_t i = 0; i < kCp1252High.size(); ++i)
    if (kCp1252High[i] == c) return static_cast<unsigned char>(0x80 + i);
  return std::nullopt;
}

}  // namespace

WideString DecodeCp1252(const AnsiString& text) {
  WideString out;
  out.reserve(text.size());
  for (char ch : text) {
    auto b = static_cast<unsigned char>(ch);
    out.push_back(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : static_cast<char16_t>(b));
  }
  return out;
}

std::optional<AnsiString> EncodeCp1252(const WideString& text) {
  AnsiString out;
  out.reserve(text.size());
  for (char16_t c : text) {
    auto b = EncodeCp1252Char(c);
    if (!b) return std::nullopt;
    out.push_back(static_cast<char>(*b));
  }
  return out;
}

AnsiString LowerCaseCp1252(const AnsiString& text) {
  AnsiString out = text;
  for (char& ch : out) {
    auto b = static_cast<unsigned char>(ch);
    // 0xD7 is the multiplication sign; adding 0x20 would turn it into the division sign. The
    // capitals below 0xA0 have their small letters 0x10 higher, except 0x9F, whose small letter is
    // 0xFF.
    if ((b >= 'A' && b <= 'Z') || (b >= 0xC0 && b <= 0xDE && b != 0xD7))
      b = static_cast<unsigned char>(b + 0x20);
    else if (b == 0x8A || b == 0x8C || b == 0x8E)
      b = static_cast<unsigned char>(b + 0x10);
    else if (b == 0x9F)
      b = 0xFF;
    ch = static_cast<char>(b);
  }
  return out;
}

AnsiString Utf16ToUtf8(const WideString& text) {
  AnsiString out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra
      // step of i passes over the second half.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;  // a lone surrogate
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

WideString Utf8ToUtf16(const AnsiString& text) {
  WideString out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    // The lead byte's top bits tell how many continuation bytes follow; -1 marks a byte that
    // cannot start a sequence.
    int extra = b < 0x80 ? 0 : (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xE ? 2 : (b >> 3) == 0x1E ? 3 : -1;
    char32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    // A sequence cut off by the end of the text is refused here, before the loop reads its bytes.
    bool ok = extra >= 0 && i + static_cast<std::size_t>(extra) < text.size();
    for (int k = 1; ok && k <= extra; ++k) {
      auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80)
        ok = false;
      else
        cp = (cp << 6) | (c & 0x3F);
    }
    // The smallest code point for each sequence length. It refuses overlong forms: C0 80 decodes
    // to 0, which is below 0x80.
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (ok && (cp < kMin[extra < 0 ? 0 : extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
      ok = false;
    if (!ok) {
      out.push_back(0xFFFD);
      // Moves on by one byte, not by the announced length, so that valid text after a broken lead
      // byte survives: E2 41 becomes U+FFFD and "A".
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      // The remaining 20 bits are split in two: 0x1F600 leaves 0xF600, which gives D83D and DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

}  // namespace qvp
