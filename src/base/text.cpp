/*
 * Replaces, parses, folds and cuts strings. Case folding touches ASCII letters alone, so results
 * do not depend on a locale. Both ReplaceAll forms run one template, and both number parsers read
 * digits into a 64-bit value and return nothing on malformed input. The path helpers work on the
 * text and do not consult the file system.
 */
#include "base/text.h"

namespace qvp {
namespace {

template <typename Char>
Char LowerAscii(Char c) {
  return c >= Char('A') && c <= Char('Z') ? static_cast<Char>(c + 32) : c;
}

template <typename Text>
Text ReplaceAllIn(const Text& text, const Text& search, const Text& replacement) {
  // An empty search would match at each position without moving pos, so the loop below would never
  // end.
  if (search.empty() || text.size() < search.size()) return text;
  // The search text is folded once, the text only while comparing, so unmatched characters keep
  // their case.
  Text lowerSearch = search;
  for (auto& c : lowerSearch) c = LowerAscii(c);
  Text out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    bool match = pos + search.size() <= text.size();
    for (std::size_t k = 0; match && k < search.size(); ++k)
      match = LowerAscii(text[pos + k]) == lowerSearch[k];
    if (match) {
      out += replacement;
      pos += search.size();
    } else {
      out += text[pos++];
    }
  }
  return out;
}

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace

WideString ReplaceAll(const WideString& text, const WideString& search, const WideString& replacement) {
  return ReplaceAllIn(text, search, replacement);
}

AnsiString ReplaceAll(const AnsiString& text, const AnsiString& search, const AnsiString& replacement) {
  return ReplaceAllIn(text, search, replacement);
}

std::optional<std::int32_t> ParseInteger(const WideString& text) {
  std::size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == u'-' || text[pos] == u'+')) negative = text[pos++] == u'-';
  int base = 10;
  if (pos < text.size() && text[pos] == u'$') {
    base = 16;
    ++pos;
  } else if (pos + 1 < text.size() && text[pos] == u'0' && (text[pos + 1] == u'x' || text[pos + 1] == u'X')) {
    base = 16;
    pos += 2;
  }
  // Refuses an empty text, a lone sign and a bare prefix such as "$" or "0x".
  if (pos == text.size()) return std::nullopt;
  std::uint64_t value = 0;
  for (; pos < text.size(); ++pos) {
    const int digit =
        base == 16 ? HexDigit(text[pos]) : (text[pos] >= u'0' && text[pos] <= u'9' ? text[pos] - u'0' : -1);
    if (digit < 0) return std::nullopt;
    value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    // Tested after each digit, so value is below 2^32 before the next multiplication and cannot
    // wrap, however long the text is.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  if (base == 16) {  // hexadecimal fills all 32 bits, as 80000000 does
    const auto bits = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    // Negated as unsigned, because negating the lowest int32 as signed would overflow. "$FFFFFFFF"
    // and "-$1" both give -1.
    return negative ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(bits)) : bits;
  }
  // The negative side reaches one further: -2147483648 is taken, 2147483648 is refused.
  if (negative ? value > 0x80000000ull : value > 0x7FFFFFFFull) return std::nullopt;
  return negative ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(value))
                  : static_cast<std::int32_t>(value);
}

std::optional<std::uint32_t> ParseHex(const WideString& text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char16_t c : text) {
    const int digit = HexDigit(c);
    if (digit < 0) return std::nullopt;
    // Leading zeros do no harm: the limit is on the value, not on the number of digits.
    value = value * 16 + static_cast<std::uint64_t>(digit);
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

AnsiString AsciiUpperCase(AnsiString text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return text;
}

AnsiString AsciiLowerCase(AnsiString text) {
  for (char& c : text) c = LowerAscii(c);
  return text;
}

AnsiString FileNamePart(const AnsiString& path) {
  const auto slash = path.find_last_of("\\/");
  // A path that ends in a separator gives an empty name.
  return slash == AnsiString::npos ? path : path.substr(slash + 1);
}

AnsiString IncludeTrailingSlash(const AnsiString& path) {
  return path.empty() || path.back() == '\\' ? path : path + "\\";
}

// A root loses its separator too: "C:\" becomes "C:", and a path of separators alone becomes
// empty.
AnsiString ExcludeTrailingSlash(AnsiString path) {
  while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  return path;
}

bool IsDotPart(const AnsiString& part) {
  // The empty test is needed because the search finds nothing in an empty part either. "..." and a
  // single blank also count.
  return !part.empty() && part.find_first_not_of(". ") == AnsiString::npos;
}

void SplitNameValue(const AnsiString& line, AnsiString& name, AnsiString& value) {
  const auto eq = line.find('=');
  if (eq == AnsiString::npos) {
    name.clear();
    value = line;
  } else {
    // name is written before value is cut from line, so the caller must not pass one string as
    // both line and name.
    name = line.substr(0, eq);
    value = line.substr(eq + 1);
  }
}

AnsiString NarrowForMessage(const WideString& text) {
  AnsiString out;
  // Works per UTF-16 unit, so a surrogate pair becomes two question marks.
  for (char16_t c : text) out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  return out;
}

}  // namespace qvp
