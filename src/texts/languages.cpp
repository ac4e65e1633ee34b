/*
 * Reads language files and turns texts with tokens and placeholders into what is shown. TLanguage
 * takes its name, identifiers and numbered texts from the lines of one file; TLanguages keeps the
 * loaded languages and looks texts up in the one CurrentIndex picks. Loading does not set
 * CurrentIndex, so until the caller does, lookups find nothing. Malformed numbers raise errors,
 * while a missing text shows up as a visible message.
 */
#include "texts/languages.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/codepage.h"
#include "base/errors.h"
#include "base/text.h"
#include "texts/unicode_string_list.h"

namespace qvp::texts {
namespace {

// Control characters such as tab and NUL count as blank too; a no-break space does not.
bool IsBlank(char16_t c) { return c <= u' '; }

WideString Trim(const WideString& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

WideString NotFound(std::uint16_t number) { return u"NOT FOUND " + Utf8ToUtf16(std::to_string(number)); }

[[noreturn]] void BadInteger(const WideString& text) {
  throw ConversionError("'" + Utf16ToUtf8(text) + "' is not a valid integer value");
}

std::uint16_t Identifier(const WideString& item) {
  const auto value = ParseHex(item);
  if (!value) throw ConversionError("'" + Utf16ToUtf8(item) + "' is not a valid language identifier");
  return static_cast<std::uint16_t>(*value);
}

// Without a semicolon the whole line is one identifier. With one, each identifier needs its own:
// "409;809;" gives two, while "409;809" raises an error for the 809.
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

// Splits a line at the first blank outside quotes. Quotes vanish from the number only: 12 "Back"
// gives number 12 and the text "Back" with its quotes still on.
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

// Loaded into a local first, so a file that raises an error leaves the list as it was.
void TLanguages::AddLanguage(const std::uint8_t* data, std::size_t size, const AnsiString& entryName) {
  TLanguage language;
  language.LoadFromBuffer(data, size);
  language.EntryName = entryName;
  languages_.push_back(std::move(language));
}

int TLanguages::FindLanguage(std::uint16_t identifier) const {
  for (std::size_t i = 0; i < languages_.size(); ++i)
    for (std::uint16_t id : languages_[i].Identifiers)
      if (id == identifier) return static_cast<int>(i);
  return -1;
}

// The pointer leads into the language's own Texts, so it holds only until the languages are
// changed.
const WideString* TLanguages::FindText(std::uint16_t number) const {
  if (CurrentIndex < 0 || CurrentIndex >= Count()) return nullptr;
  for (const TLID& text : languages_[static_cast<std::size_t>(CurrentIndex)].Texts)
    if (text.Number == number) return &text.Text;
  return nullptr;
}

WideString TLanguages::GetText(std::uint16_t number) const {
  if (const WideString* text = FindText(number)) return *text;
  return NotFound(number);
}

WideString TLanguages::GetTextOr(std::uint16_t number, const WideString& fallback) const {
  const WideString* text = FindText(number);
  return text ? *text : fallback;
}

WideString TLanguages::ResolveTokens(const WideString& text) const {
  // An index past the end returns the text unchanged, but a negative one with languages loaded
  // goes on, and its tokens become NOT FOUND messages.
  if (Count() == 0 || CurrentIndex >= Count()) return text;
  static constexpr std::u16string_view kToken = u"<LANG";
  constexpr std::size_t npos = std::u16string_view::npos;

  // The texts whose tokens are being replaced, the caller's first, the one
  // inserted last at the end. A work list rather than recursion: how deep
  // texts nest is up to the language file, not to the stack.
  struct OpenText {
    // Views only, no copies: they point into the caller's text or the language's Texts, and
    // neither changes during the call.
    std::u16string_view text;
    std::size_t pos;
    int number;  // -1 for the caller's text
  };
  std::vector<OpenText> open{{text, 0, -1}};
  // Remembers each lookup, misses included as nullptr, because FindText walks the whole list of
  // texts.
  std::unordered_map<std::uint16_t, const WideString*> found;
  std::size_t budget = kMaxInsertedLength;
  bool capped = false;
  WideString out;
  while (!open.empty()) {
    OpenText& current = open.back();
    // Once capped, no token is looked for any more, so each open text has its remainder copied as
    // it stands, innermost first.
    const std::size_t start = capped ? npos : current.text.find(kToken, current.pos);
    if (start == npos) {
      out.append(current.text.substr(current.pos));
      open.pop_back();
      continue;
    }
    const std::size_t close = current.text.find(u'>', start + kToken.size());
    if (close == npos)
      throw ConversionError("Language token without '>' in '" + Utf16ToUtf8(WideString(current.text)) + "'");
    const WideString digits(current.text.substr(start + kToken.size(), close - start - kToken.size()));
    const auto number = ParseInteger(digits);
    if (!number) BadInteger(digits);
    const auto n = static_cast<std::uint16_t>(*number);
    out.append(current.text.substr(current.pos, start - current.pos));
    const std::u16string_view token = current.text.substr(start, close + 1 - start);
    // Must be set before the push_back below, which may move the vector's elements and leave
    // current dangling. The parent then resumes just after the token.
    current.pos = close + 1;

    // Text 5 containing "<LANG5>" is caught here, as is a loop through other texts. The caller's
    // -1 equals no 16-bit number.
    const bool alreadyOpen =
        std::any_of(open.begin(), open.end(), [n](const OpenText& t) { return t.number == n; });
    // The caller's text counts in open.size(), so 32 inserted texts can be open at once, and a
    // token inside the 32nd stays as written.
    if (alreadyOpen || open.size() > kMaxTokenDepth) {
      out.append(token);
      continue;
    }
    auto [entry, added] = found.try_emplace(n, nullptr);
    if (added) entry->second = FindText(n);
    const WideString* inserted = entry->second;
    // The message holds no token, so it goes straight to the output instead of onto the work list,
    // but it is charged to the budget as well.
    const WideString missing = inserted ? WideString() : NotFound(n);
    // Charging at least 1 makes empty texts use up the budget too, which bounds the number of
    // insertions and not just their length.
    const std::size_t length = std::max<std::size_t>(1, inserted ? inserted->size() : missing.size());
    // With the budget at 65536, a text of 40000 characters fits once and leaves 25536; its second
    // token stays as written and sets capped.
    if (length > budget) {
      out.append(token);
      capped = true;
      continue;
    }
    budget -= length;
    if (inserted)
      open.push_back({*inserted, 0, n});
    else
      out += missing;
  }
  return out;
}

// Only the letters A to Z are lowered; other characters of the name are kept as given.
void TLanguageStrings::AddPlaceholder(const WideString& name, ValueSource value) {
  WideString lower = name;
  for (char16_t& c : lower)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  strings_.push_back({lower, std::move(value)});
}

// Placeholders are applied in the order they were added, each to the result of the one before, so
// a value that contains a later placeholder's name has that replaced too. Each source is called
// even when its name does not occur, and an empty source counts as empty text.
WideString TLanguageStrings::ApplyPlaceholders(const WideString& text) const {
  WideString out = text;
  for (const TLanguageString& s : strings_) out = ReplaceAll(out, s.Name, s.Value ? s.Value() : WideString());
  return out;
}

WideString ResolveDisplayText(const TLanguages& languages, const TLanguageStrings& strings,
                              const WideString& text) {
  const WideString tokens = languages.ResolveTokens(text);
  // Placeholder values come in last, so a "<LANGn>" or "<BR>" inside a value is shown literally.
  return strings.ApplyPlaceholders(ReplaceAll(tokens, u"<BR>", u"\r"));
}

}  // namespace qvp::texts
