#include "texts/languages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "app/language_loader.h"
#include "archive/block_writer.h"
#include "archive/pak.h"
#include "base/codepage.h"
#include "base/errors.h"
#include "support/scratch.h"
#include "support/setup_builder.h"
#include "texts/unicode_string_list.h"

namespace qvp::texts {
namespace {

using test::LanguageFile;

TLanguage Load(const Buffer& file) {
  TLanguage language;
  language.LoadFromBuffer(file.data(), file.size());
  return language;
}

TEST(UnicodeStringList, LineEnds) {
  struct Case {
    const char* what;
    WideString text;
    std::vector<WideString> lines;
  };
  const Case cases[] = {
      {"CR LF with a final line end", u"a\r\nb\r\n", {u"a", u"b"}},
      {"CR only, no final end", u"a\rb", {u"a", u"b"}},
      {"LF only keeps what follows the last LF", u"a\nb\nc", {u"c"}},
      {"empty lines stay", u"a\r\n\r\nb", {u"a", u"", u"b"}},
  };
  for (const Case& c : cases) {
    Buffer bytes = {0xFF, 0xFE};
    for (char16_t ch : c.text) {
      bytes.push_back(static_cast<std::uint8_t>(ch));
      bytes.push_back(static_cast<std::uint8_t>(ch >> 8));
    }
    TUnicodeStringList list;
    list.LoadFromBuffer(bytes.data(), bytes.size());
    std::vector<WideString> got;
    for (int i = 0; i < list.Count(); ++i) got.push_back(list.Text(i));
    EXPECT_EQ(got, c.lines) << c.what;
  }
  TUnicodeStringList list;
  EXPECT_THROW(list.LoadFromBuffer(nullptr, 0), Error);
  const std::uint8_t one = 0xFF;
  list.LoadFromBuffer(&one, 1);
  EXPECT_EQ(list.Count(), 0);
}

TEST(Language, LoadsNameIdentifiersAndNumberedTexts) {
  const TLanguage english =
      Load(LanguageFile({u"English (US)", u"0409;0809;", u"12\t< Back", u"13  Next >", u"  30  ",
                         u"\"5\" quoted \"number\"", u"13 Second thirteen", u"$1F hex"}));
  EXPECT_EQ(english.Name, u"English (US)");
  EXPECT_EQ(english.Identifiers, (std::vector<std::uint16_t>{0x0409, 0x0809}));
  ASSERT_EQ(english.Texts.size(), 6u);
  EXPECT_EQ(english.Texts[0].Number, 12);
  EXPECT_EQ(english.Texts[0].Text, u"< Back");
  EXPECT_EQ(english.Texts[2].Number, 30);
  EXPECT_EQ(english.Texts[2].Text, u"");
  EXPECT_EQ(english.Texts[3].Number, 5);
  EXPECT_EQ(english.Texts[3].Text, u"quoted \"number\"");
  EXPECT_EQ(english.Texts[5].Number, 31);

  EXPECT_EQ(Load(LanguageFile({u"A", u"0409"})).Identifiers, std::vector<std::uint16_t>{0x0409});
  EXPECT_EQ(Load(LanguageFile({u"A", u"0409;"})).Identifiers, std::vector<std::uint16_t>{0x0409});
  EXPECT_EQ(Load(LanguageFile({u"A", u"0407;0409;"})).Identifiers,
            (std::vector<std::uint16_t>{0x0407, 0x0409}));
  EXPECT_TRUE(Load(LanguageFile({u"Two lines", u"0409"})).Texts.empty());
}

TEST(Language, BadFilesRaiseClearErrors) {
  struct Case {
    const char* what;
    Buffer file;
  };
  const Case cases[] = {
      {"identifier list without its last ;", LanguageFile({u"A", u"0409;0809"})},
      {"identifier that is not hexadecimal", LanguageFile({u"A", u"04G9"})},
      {"identifier with a $", LanguageFile({u"A", u"$0409"})},
      {"text without a number", LanguageFile({u"A", u"0409", u"Next >"})},
      {"empty line among the texts", LanguageFile({u"A", u"0409", u"12 Back", u"", u"13 Next"})},
      {"one line only", LanguageFile({u"A"})},
      {"LF-only line ends", LanguageFile({u"A", u"0409", u"12 Back"}, u"\n")},
  };
  for (const Case& c : cases) {
    TLanguage language;
    EXPECT_THROW(language.LoadFromBuffer(c.file.data(), c.file.size()), Error) << c.what;
  }
  try {
    Load(LanguageFile({u"A", u"0409", u"x12 Back"}));
    FAIL();
  } catch (const ConversionError& e) {
    EXPECT_STREQ(e.what(), "'x12' is not a valid integer value");
  }
}

class LanguageSet : public ::testing::Test {
 protected:
  void SetUp() override {
    Add({u"Deutsch", u"0407;", u"12 < Zur\u00FCck", u"13 Weiter >"});
    Add({u"English", u"0409;0809;", u"12 < Back", u"13 Next >", u"13 Ignored", u"40 Press <LANG13>",
         u"41 Loop <LANG41> end", u"42 A <LANG43>", u"43 B <LANG42>"});
    Add({u"English again", u"0409;", u"13 Never"});
    languages.CurrentIndex = 1;
  }
  void Add(const std::vector<WideString>& lines) {
    const Buffer file = LanguageFile(lines);
    languages.AddLanguage(file.data(), file.size());
  }
  TLanguages languages;
};

TEST_F(LanguageSet, FindsTheFirstLanguageListingAnIdentifier) {
  EXPECT_EQ(languages.FindLanguage(0x0409), 1);
  EXPECT_EQ(languages.FindLanguage(0x0809), 1);
  EXPECT_EQ(languages.FindLanguage(0x0407), 0);
  EXPECT_EQ(languages.FindLanguage(0x0411), -1);
}

TEST_F(LanguageSet, GetTextTakesTheFirstRecord) {
  EXPECT_EQ(languages.GetText(13), u"Next >");
  EXPECT_EQ(languages.GetText(999), u"NOT FOUND 999");
  languages.CurrentIndex = 0;
  EXPECT_EQ(languages.GetText(12), u"< Zur\u00FCck");
  TLanguages none;
  EXPECT_EQ(none.GetText(12), u"NOT FOUND 12");
  EXPECT_EQ(none.ResolveTokens(u"<LANG12>"), u"<LANG12>");
}

TEST_F(LanguageSet, ResolvesTokensOnceAndAlwaysEnds) {
  EXPECT_EQ(languages.ResolveTokens(u"[<LANG13>] <lang13>"), u"[Next >] <lang13>");
  EXPECT_EQ(languages.ResolveTokens(u"<LANG40>"), u"Press Next >");  // a token inside a text
  EXPECT_EQ(languages.ResolveTokens(u"<LANG41>"), u"Loop <LANG41> end");
  EXPECT_EQ(languages.ResolveTokens(u"<LANG42>"), u"A B <LANG42>");
  EXPECT_EQ(languages.ResolveTokens(u"<LANG$D>"), u"Next >");
  EXPECT_EQ(languages.ResolveTokens(u"<LANG999>"), u"NOT FOUND 999");
  EXPECT_THROW(languages.ResolveTokens(u"<LANG13"), ConversionError);
  EXPECT_THROW(languages.ResolveTokens(u"<LANGx>"), ConversionError);
}

// A language whose text n (from 1 to count) is prefix followed by the token
// of text n + 1 written times times; text count + 1 is last.
std::vector<WideString> Chain(int count, const WideString& prefix, int times, const WideString& last) {
  auto number = [](int n) { return Utf8ToUtf16(std::to_string(n)); };
  std::vector<WideString> lines = {u"Bomb", u"0409;"};
  for (int n = 1; n <= count; ++n) {
    WideString line = number(n) + u" " + prefix;
    for (int t = 0; t < times; ++t) line += u"<LANG" + number(n + 1) + u">";
    lines.push_back(line);
  }
  lines.push_back(number(count + 1) + u" " + last);
  return lines;
}

TEST(LanguageBombs, EndAtOnceWithTheRestAsWritten) {
  struct Case {
    const char* what;
    std::vector<WideString> lines;
    WideString text;
    std::optional<WideString> resolved;  // the whole result, when it is short enough to write down
    WideString ending;
  };
  WideString hundredTokens;
  for (int i = 0; i < 100; ++i) hundredTokens += u"<LANG1>";
  WideString thirtyTwo(32, u'a');
  const Case cases[] = {
      // Deeper than any stack: resolved down to the depth cap, the next token as written.
      {"a chain of 60000 texts", Chain(60000, u"a", 1, u"end"), u"<LANG1>", thirtyTwo + u"<LANG33>", u""},
      {"a chain just within the depth cap", Chain(31, u"a", 1, u"end"), u"<LANG1>",
       WideString(31, u'a') + u"end", u""},
      // Without a cap these double up to 2^32 times; the second half of text 1 is never reached.
      {"texts naming the next twice", Chain(40, u"", 2, u"x"), u"<LANG1>", std::nullopt, u"<LANG2>"},
      {"texts naming the next twice, down to an empty text", Chain(30, u"", 2, u""), u"<LANG1>", std::nullopt,
       u"<LANG2>"},
      // 65 copies fit within the length cap; the 66th token and all after it stay as written.
      {"a long text inserted a hundred times",
       {u"Long", u"0409;", u"1 " + WideString(1000, u'a')},
       hundredTokens,
       WideString(65000, u'a') + hundredTokens.substr(65 * 7),
       u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TLanguages languages;
    const Buffer file = LanguageFile(c.lines);
    languages.AddLanguage(file.data(), file.size());
    languages.CurrentIndex = 0;
    const WideString resolved = languages.ResolveTokens(c.text);
    EXPECT_LE(resolved.size(), TLanguages::kMaxInsertedLength + 1024);
    if (c.resolved) {
      EXPECT_EQ(resolved, *c.resolved);
    }
    EXPECT_TRUE(resolved.ends_with(c.ending)) << Utf16ToUtf8(resolved.substr(resolved.size() - 20));
  }
}

// What a text hands to the program: its placeholders, line breaks and
// accelerators, in any order.
std::multiset<WideString> Markers(const WideString& text) {
  std::multiset<WideString> found;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text.compare(at, 2, u"<%") == 0) {
      const std::size_t end = text.find(u"%>", at + 2);
      if (end == WideString::npos) break;
      found.insert(text.substr(at, end + 2 - at));
      at = end + 1;
    } else if (text.compare(at, 4, u"<BR>") == 0) {
      found.insert(u"<BR>");
    } else if (text[at] == u'&') {
      found.insert(u"&");
    }
  }
  return found;
}

// Every language file beside the builder parses and has every text English
// has, with the same placeholders, line breaks and accelerators; no two files
// claim one language identifier (the first would always win it).
TEST(Language, ShippedFilesCarryEveryFixedText) {
  const std::filesystem::path folder = std::filesystem::path(QVP_TEST_SOURCE_DIR) / "languages";
  const auto load = [&](const std::filesystem::path& path) {
    const Buffer file = test::ReadWholeFile(path.string());
    TLanguages languages;
    languages.AddLanguage(file.data(), file.size());
    return languages.Language(0);
  };
  const TLanguage english = load(folder / "English.wri");
  ASSERT_GT(english.Texts.size(), 17u);
  std::map<std::uint16_t, std::string> claimed;
  std::set<WideString> names;
  int files = 0;
  for (const auto& item : std::filesystem::directory_iterator(folder)) {
    if (item.path().extension() != ".wri") continue;
    const std::string file = item.path().filename().string();
    SCOPED_TRACE(file);
    ++files;
    TLanguage language;
    ASSERT_NO_THROW(language = load(item.path()));
    EXPECT_FALSE(language.Name.empty());
    EXPECT_TRUE(names.insert(language.Name).second) << "a second language of that name";
    EXPECT_FALSE(language.Identifiers.empty());
    for (std::uint16_t id : language.Identifiers) {
      const auto [owner, added] = claimed.emplace(id, file);
      EXPECT_TRUE(added) << std::hex << id << " is " << owner->second << "'s already";
    }
    TLanguages languages;
    const Buffer bytes = test::ReadWholeFile(item.path().string());
    languages.AddLanguage(bytes.data(), bytes.size());
    languages.CurrentIndex = 0;
    for (std::uint16_t number : {7, 12, 13, 14, 15, 16, 17, 18, 19, 20, 23, 24, 25, 26, 27, 28, 29, 30, 31})
      EXPECT_NE(languages.GetText(number).rfind(u"NOT FOUND", 0), 0u) << number;
    for (const TLID& text : english.Texts) {
      const WideString translated = languages.GetText(text.Number);
      EXPECT_NE(translated.rfind(u"NOT FOUND", 0), 0u) << text.Number;
      EXPECT_FALSE(translated.empty()) << text.Number;
      EXPECT_EQ(Markers(translated), Markers(text.Text)) << text.Number << ": " << Utf16ToUtf8(translated);
    }
    EXPECT_EQ(language.Texts.size(), english.Texts.size()) << "a text English does not have";
  }
  EXPECT_GE(files, 12);
}

TEST(DisplayText, TokensThenLineBreaksThenPlaceholders) {
  TLanguages languages;
  const Buffer file = LanguageFile({u"English", u"0409", u"7 Space: <%SPACEREQ%><BR>Title: <%SETUPTITLE%>"});
  languages.AddLanguage(file.data(), file.size());
  languages.CurrentIndex = 0;
  WideString title = u"Demo <LANG7> <BR>";
  WideString space = u"1.5 MB";
  TLanguageStrings strings;
  strings.AddPlaceholder(u"<%SETUPTITLE%>", [&] { return title; });
  strings.AddPlaceholder(u"<%SPACEREQ%>", [&] { return space; });
  // Placeholders come last: their values keep tokens and <BR> as written.
  EXPECT_EQ(ResolveDisplayText(languages, strings, u"<LANG7>"), u"Space: 1.5 MB\rTitle: Demo <LANG7> <BR>");
  space = u"2.0 MB";  // read at every use
  EXPECT_EQ(ResolveDisplayText(languages, strings, u"<%spacereq%>"), u"2.0 MB");
}

}  // namespace
}  // namespace qvp::texts

namespace qvp::app {
namespace {

TEST(ArchiveLanguages, LoadedByPrefixAndChosenBySystemLanguage) {
  test::ScratchFile file("languages");
  {
    archive::EntryArchiveWriter pak(file.Path(), true);
    const std::vector<test::SetupEntry> entries = {
        {"LANGUAGE-German", 0, test::LanguageFile({u"Deutsch", u"0407;", u"13 Weiter >"})},
        {"UNINSTALL_LANGUAGE-English", 0, test::LanguageFile({u"Not me", u"0409;"})},
        {"language-english", 0, test::LanguageFile({u"English", u"0409;0809;", u"13 Next >"})},
        {"LANGUAGE-InGroupOne", 1, test::LanguageFile({u"Not me either", u"0409;"})},
        {"LANGUAGE-", 0, test::LanguageFile({u"Also English", u"0409;"})},
    };
    for (const auto& e : entries) {
      const int index = pak.AddEntry(e.Name, "", e.Group);
      pak.WriteEntry(index, e.Content.data(), e.Content.size());
    }
    ASSERT_TRUE(pak.WriteDirectory());
  }
  struct Case {
    std::uint16_t system;
    int current;
  };
  for (const Case c : {Case{0x0409, 1}, Case{0x0809, 1}, Case{0x0407, 0}, Case{0x0411, 0}}) {
    archive::TPak pak(file.Path());
    texts::TLanguages languages;
    LoadArchiveLanguages(pak, languages, c.system);
    ASSERT_EQ(languages.Count(), 3);
    EXPECT_EQ(languages.Language(1).Name, u"English");
    EXPECT_EQ(languages.Language(1).EntryName, "english") << "as the archive names it";
    EXPECT_EQ(languages.CurrentIndex, c.current) << std::hex << c.system;
  }
  archive::TPak none(test::StubPath());  // no archive at all
  texts::TLanguages languages;
  LoadArchiveLanguages(none, languages, 0x0409);
  EXPECT_EQ(languages.CurrentIndex, 0);
  EXPECT_EQ(languages.GetText(13), u"NOT FOUND 13");
}

TEST(ArchiveLanguages, NamedOnTheCommandLine) {
  texts::TLanguages languages;
  const struct {
    std::vector<WideString> lines;
    AnsiString entry;
  } files[] = {{{u"English", u"0409;0809;"}, "English"},
               {{u"Deutsch", u"0407;"}, "German"},
               {{u"Fran\u00e7ais", u"040c;"}, "French"},
               {{u"\u65e5\u672c\u8a9e", u"0411;"}, "Japanese"}};
  for (const auto& f : files) {
    const Buffer file = test::LanguageFile(f.lines);
    languages.AddLanguage(file.data(), file.size(), f.entry);
  }
  const struct {
    AnsiString choice;
    int found;
  } cases[] = {
      {"1031", 1},
      {"0x407", 1},
      {"0X0407", 1},
      {"2057", 0},
      {"1033", 0},
      {"0x1407", 1},
      {"5127", 1},
      {"1041", 3},
      {"deutsch", 1},
      {"GERMAN", 1},
      {"FRAN\xC7"
       "AIS",
       2},
      {"fran\xE7"
       "ais",
       2},
      {"Japanese", 3},
      {"???", -1},
      {"0x412", -1},
      {"Klingon", -1},
      {"", -1},
      {"0x", -1},
      {"0", -1},
      {"65536", -1},
      {"1031x", -1},
      {"-1031", -1},
      {" 1031", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(FindNamedLanguage(languages, c.choice), c.found) << c.choice;
  EXPECT_EQ(DescribeLanguages(languages), "English (1033), German (1031), French (1036), Japanese (1041)");
}

}  // namespace
}  // namespace qvp::app
