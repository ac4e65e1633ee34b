/*
 * Reads language files into numbered texts and expands the tokens that refer to them. A file gives
 * its name on the first line, its identifiers on the second and one numbered text on each further
 * line. CurrentIndex selects the language that GetText searches, and Resolve calls GetText for
 * each token it expands. ResolveDisplayText joins this to the placeholder list, using the two
 * shared objects that are created on first use.
 */
#include "ui/languages.h"

#include <string>

#include "base/codepage.h"
#include "base/errors.h"
#include "base/text.h"
#include "ui/unicode_string_list.h"

namespace qvp::ui {
namespace {

// Control characters count as blanks too, since anything up to U+0020 matches.
bool IsBlank(char16_t c) { return c <= u' '; }

WideString Trim(const WideString& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

[[noreturn]] void BadInteger(const WideString& text) {
  throw ConversionError("'" + Utf16ToUtf8(text) + "' is not a valid integer value");
}

std::uint16_t Identifier(const WideString& item) {
  const auto value = ParseHex(item);
  if (!value) throw ConversionError("'" + Utf16ToUtf8(item) + "' is not a valid language identifier");
  return static_cast<std::uint16_t>(*value);
}

// Without a ';' the whole line is one identifier. Once there is one, each identifier needs its
// own: "0409;0809;" gives two, while "0409;0809" throws at the second.
std::vector<std::uint16_t> ParseIdentifiers(const WideString& line) {
  if (line.find(u';') == WideString::npos) return {Identifier(line)};
  std::vector<std::uint16_t> ids;
  std::size_t pos = 0;
  while (pos < line.size()) {
    const std::size_t semicolon = line.find(u';', pos);
    if (semicolon == WideString::npos)
      throw ConversionError("Language identifier '" + Utf16ToUtf8(line.substr(pos)) + "' lacks its ';'");
    ids.push_back(Identifier(line.substr(pos, semicolon - pos)));
    pos = semicolon + 1;
  }
  return ids;
}

// The number ends at the first space or tab outside quotes, and the blanks after it are skipped:
// "12 Next page" gives 12 and "Next page". Quotes after the number stay in the text.
TLID ParseTextLine(const WideString& raw) {
  const WideString line = Trim(raw);
  std::size_t end = 0;
  bool quoted = false;
  WideString token;
  for (; end < line.size(); ++end) {
    const char16_t c = line[end];
    if (c == u'"') {
      quoted = !quoted;
      continue;  // quotes are dropped from the number
    }
    if (!quoted && (c == u' ' || c == u'\t')) break;
    token += c;
  }
  const auto number = ParseInteger(token);
  if (!number) BadInteger(token);
  std::size_t textStart = end;
  while (textStart < line.size() && IsBlank(line[textStart])) ++textStart;
  return {static_cast<std::uint16_t>(*number), line.substr(textStart)};
}

}  // namespace

void TLanguage::LoadFromBuffer(const std::uint8_t* data, std::size_t size) {
  TUnicodeStringList lines;
  lines.LoadFromBuffer(data, size);
  if (lines.Count() < 2) throw Error("Language file has no identifier line");
  Name = lines.Text(0);
  Identifiers = ParseIdentifiers(lines.Text(1));
  Texts.clear();
  for (int i = 2; i < lines.Count(); ++i) Texts.push_back(ParseTextLine(lines.Text(i)));
}

void TLanguages::AddLanguage(const std::uint8_t* data, std::size_t size) {
  // Loaded into a local first, so that a file that throws while being parsed leaves the list as it
  // was.
  TLanguage language;
  language.LoadFromBuffer(data, size);
  languages_.push_back(std::move(language));
}

// Searches in the order of loading, so the first language wins when two list the same identifier;
// -1 means none does.
int TLanguages::FindLanguage(std::uint16_t identifier) const {
  for (std::size_t i = 0; i < languages_.size(); ++i)
    for (std::uint16_t id : languages_[i].Identifiers)
      if (id == identifier) return static_cast<int>(i);
  return -1;
}

WideString TLanguages::GetText(std::uint16_t number) const {
  if (CurrentIndex >= 0 && CurrentIndex < Count()) {
    for (const TLID& text : languages_[static_cast<std::size_t>(CurrentIndex)].Texts)
      if (text.Number == number) return text.Text;
  }
  return u"NOT FOUND " + Utf8ToUtf16(std::to_string(number));
}

WideString TLanguages::ResolveTokens(const WideString& text) const {
  if (Count() == 0 || CurrentIndex >= Count()) return text;
  std::set<std::uint16_t> open;
  return Resolve(text, open);
}

// Copies the text between tokens and puts each token's own text, resolved by recursion, in its
// place. The set holds the numbers being expanded at this moment, which ends circular references:
// if text 5 is "A<LANG5>", then "<LANG5>" becomes "A<LANG5>" and stops there.
WideString TLanguages::Resolve(const WideString& text, std::set<std::uint16_t>& open) const {
  static const WideString kToken = u"<LANG";
  WideString out;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t start = text.find(kToken, pos);
    if (start == WideString::npos) break;
    const std::size_t close = text.find(u'>', start + kToken.size());
    if (close == WideString::npos)
      throw ConversionError("Language token without '>' in '" + Utf16ToUtf8(text) + "'");
    const WideString digits = text.substr(start + kToken.size(), close - start - kToken.size());
    const auto number = ParseInteger(digits);
    if (!number) BadInteger(digits);
    const auto n = static_cast<std::uint16_t>(*number);
    out += text.substr(pos, start - pos);
    if (open.count(n)) {
      out += text.substr(start, close + 1 - start);  // the text is already being resolved
    } else {
      open.insert(n);
      out += Resolve(GetText(n), open);
      // Released again, so that the same number can be expanded once more further along; only
      // nesting is blocked.
      open.erase(n);
    }
    pos = close + 1;
  }
  return out + text.substr(pos);
}

void TLanguageStrings::AddPlaceholder(const WideString& name, ValueSource value) {
  WideString lower = name;
  for (char16_t& c : lower)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  strings_.push_back({lower, std::move(value)});
}

WideString TLanguageStrings::ApplyPlaceholders(const WideString& text) const {
  WideString out = text;
  // Each replacement works on the result of the one before, so a value may itself contain a
  // placeholder that was added later. An empty value source removes the name.
  for (const TLanguageString& s : strings_) out = ReplaceAll(out, s.Name, s.Value ? s.Value() : WideString());
  return out;
}

TLanguages& Languages() {
  static TLanguages languages;
  return languages;
}

TLanguageStrings& LanguageStrings() {
  static TLanguageStrings strings;
  return strings;
}

WideString ResolveDisplayText(const WideString& text) {
  // Tokens go first, because the language texts they bring in may hold <BR> and placeholders of
  // their own.
  const WideString tokens = Languages().ResolveTokens(text);
  return LanguageStrings().ApplyPlaceholders(ReplaceAll(tokens, u"<BR>", u"\r"));
}

}  // namespace qvp::ui
