/*
 * Checks the text helpers, mostly through tables of inputs and expected results: replacing without
 * regard to case, reading integers, formatting sizes and dates, trimming paths and finding $NAME
 * variables. The helpers are called directly and nothing is written to disk or registry. The
 * tables lean towards the edges, such as empty text, the limits of 32 and 64 bits, and rounding at
 * exact halves.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/format.h"
#include "base/path_variables.h"
#include "platform/registry.h"

namespace qvp {
namespace {

TEST(ReplaceAll, Cases) {
  struct Case {
    WideString text, search, replacement, expected;
  };
  // The search goes on after the inserted text, never inside it. With "aaa", each "a" becomes "aa"
  // once, giving six letters; rescanning the replacement would not end.
  const Case cases[] = {
      {u"a<BR>b<br>c<Br>", u"<BR>", u"\r", u"a\rb\rc\r"},  // any letter case
      {u"$INSTDIR\\x", u"$instdir", u"C:\\Games", u"C:\\Games\\x"},
      {u"aaa", u"a", u"aa", u"aaaaaa"},  // replacement holds the search text
      {u"<%X%><%X%>", u"<%x%>", u"<%X%>!", u"<%X%>!<%X%>!"},
      {u"\u00C9t\u00E9", u"\u00E9", u"e", u"\u00C9te"},  // only A to Z fold
      {u"text", u"", u"x", u"text"},                     // nothing to search for
      {u"", u"a", u"b", u""},
      {u"abc", u"abcd", u"x", u"abc"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReplaceAll(c.text, c.search, c.replacement), c.expected);
}

TEST(ParseInteger, Cases) {
  struct Case {
    WideString text;
    std::optional<std::int32_t> value;
  };
  // Hexadecimal, after $ or 0x, may fill all 32 bits, so $FFFFFFFF reads as -1. Decimal must fit
  // the signed range, so 2147483648 is refused although it has fewer bits set. The whole text has
  // to be a number: a leading space, a trailing letter or a lone prefix gives nullopt.
  const Case cases[] = {
      {u"12", 12},
      {u"-7", -7},
      {u"+3", 3},
      {u"$1F", 31},
      {u"0x10", 16},
      {u"2147483647", 2147483647},
      {u"-2147483648", INT32_MIN},
      {u"$FFFFFFFF", -1},
      {u"2147483648", std::nullopt},
      {u"", std::nullopt},
      {u"1a", std::nullopt},
      {u" 1", std::nullopt},
      {u"$", std::nullopt},
      {u"-", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseInteger(c.text), c.value) << NarrowForMessage(c.text);
  EXPECT_EQ(ParseHex(u"0409"), 0x0409u);
  // The limit is on the value, not on the number of digits: nine digits pass with leading zeros,
  // while 100000000 needs a 33rd bit and fails. ParseHex takes no $ prefix.
  EXPECT_EQ(ParseHex(u"000000409"), 0x0409u);
  EXPECT_FALSE(ParseHex(u"$0409"));
  EXPECT_FALSE(ParseHex(u"100000000"));
  EXPECT_FALSE(ParseHex(u""));
}

TEST(TextFormat, FormatSize) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  };
  // The unit is chosen before rounding, so 1048575 bytes stay in KB and show as 1024.00. GB is the
  // largest unit. For the halves, 1152 / 1024 = 1.125 gives 1.12 and 1408 / 1024 = 1.375 gives
  // 1.38, each going to the even last digit.
  const Case cases[] = {
      {0, "0.00 Bytes"},
      {1023, "1023.00 Bytes"},
      {1024, "1.00 KB"},
      {2048, "2.00 KB"},
      {1048575, "1024.00 KB"},
      {1572864, "1.50 MB"},
      {26214400, "25.00 MB"},
      {3221225472ull, "3.00 GB"},
      {5497558138880ull, "5120.00 GB"},
      // Exact halves round to even; a rest just over or under a half does not.
      {1152, "1.12 KB"},
      {1408, "1.38 KB"},
      {1153, "1.13 KB"},
      {1151, "1.12 KB"},
      {1073741823, "1024.00 MB"},
      {1207959552, "1.12 GB"},
      {1099511627775ull, "1024.00 GB"},
      {UINT64_MAX, "17179869184.00 GB"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatSize(c.bytes), c.text) << c.bytes;
  EXPECT_EQ(ZeroPaddedDecimal(7, 4), "0007");
  // The width is a minimum: longer numbers are never cut.
  EXPECT_EQ(ZeroPaddedDecimal(20261215, 4), "20261215");
  EXPECT_EQ(ZeroPaddedHex(0xbeef, 8), "0000beef");
  EXPECT_EQ(ZeroPaddedHex(UINT64_MAX, 1), "ffffffffffffffff");
  // The registry's install date and the run log's timestamps.
  const LocalTime t{2026, 12, 5, 7, 4, 9};
  EXPECT_EQ(DateText(t), "20261205");
  EXPECT_EQ(DateText(t, "-") + " " + TimeText(t), "2026-12-05 07:04:09");
}

TEST(PathText, TrailingSlashesNameValueAndRegistryRoots) {
  EXPECT_EQ(IncludeTrailingSlash("C:\\A"), "C:\\A\\");
  EXPECT_EQ(IncludeTrailingSlash("C:\\A\\"), "C:\\A\\");
  EXPECT_EQ(IncludeTrailingSlash(""), "");
  // A whole run of closing slashes goes, of either kind.
  EXPECT_EQ(ExcludeTrailingSlash("C:\\A\\/\\"), "C:\\A");
  EXPECT_EQ(ExcludeTrailingSlash("C:\\A"), "C:\\A");
  EXPECT_EQ(ExcludeTrailingSlash("\\"), "");
  AnsiString name, value;
  // Only the first "=" splits. Text without one is all value, with an empty name.
  SplitNameValue("a=b=c", name, value);
  EXPECT_EQ(name, "a");
  EXPECT_EQ(value, "b=c");
  SplitNameValue("plain", name, value);
  EXPECT_EQ(name, "");
  EXPECT_EQ(value, "plain");
  EXPECT_EQ(platform::RegRootFromName("hkcu"), platform::RegRoot::CurrentUser);
  // Only the short name is matched here; the long one falls back to LocalMachine.
  EXPECT_EQ(platform::RegRootFromName("HKEY_CURRENT_USER"), platform::RegRoot::LocalMachine);
  EXPECT_STREQ(platform::RegRootDisplayName(2), "HKEY_CLASSES_ROOT");
  EXPECT_STREQ(platform::RegRootDisplayName(5), "!ERROR!");
}

}  // namespace
}  // namespace qvp

namespace qvp {
namespace {

// Each "$NAME" is read whole: a longer name is never a shorter one plus text.
TEST(PathVariableNames, EachDollarRunIsOneName) {
  // A "$" with no name after it is not a use, so "$$Money" yields just "$Money", starting at the
  // second "$". An unknown name is still reported, with nullopt as its variable.
  const struct {
    const char* text;
    std::vector<std::pair<std::string, std::optional<PathVariable>>> uses;
  } cases[] = {
      {"$INSTDIR\\bin", {{"$INSTDIR", PathVariable::InstDir}}},
      {"$programfiles64\\Game", {{"$programfiles64", PathVariable::ProgramFiles64}}},
      {"$PROGRAMFILES\\Game $APPDATA",
       {{"$PROGRAMFILES", PathVariable::ProgramFiles}, {"$APPDATA", PathVariable::AppData}}},
      {"$PROGRAMFILESX\\Game", {{"$PROGRAMFILESX", std::nullopt}}},
      {"$INSTDIR_old", {{"$INSTDIR_old", std::nullopt}}},
      {"costs $5 or $$, ends with $", {}},
      {"$$Money", {{"$Money", std::nullopt}}},
      {"no variable here", {}},
      {"$TEMP$WINDIR", {{"$TEMP", PathVariable::Temp}, {"$WINDIR", PathVariable::WinDir}}},
  };
  for (const auto& c : cases) {
    const std::string text = c.text;
    // Cutting the name out of the text by At and Length checks the reported position too, and
    // keeps the letter case as written.
    std::vector<std::pair<std::string, std::optional<PathVariable>>> found;
    for (const PathVariableUse& use : PathVariableUses(text))
      found.emplace_back(text.substr(use.At, use.Length), use.Variable);
    EXPECT_EQ(found, c.uses) << text;
  }
  // Every name in the table must lead back to its own variable, so two entries cannot share a name
  // with different variables.
  for (const PathVariableName& known : PathVariableNames())
    EXPECT_EQ(FindPathVariable(known.Name), known.Variable) << known.Name;
}

}  // namespace
}  // namespace qvp
