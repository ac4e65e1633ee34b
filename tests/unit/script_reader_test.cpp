/*
 * Checks how ReadScript turns script text into keywords, arguments and labels. A malformed line
 * goes into the errors and reading continues with the next one.
 */
#include "builder/script_reader.h"

#include <gtest/gtest.h>

namespace qvp::builder {
namespace {

TEST(ScriptReader, Syntax) {
  const std::string script =
      "\xEF\xBB\xBF; a comment\r\n"
      "   # another\n"
      "\n"
      "NAME \"Demo  Product\"\n"
      "file\tC:\\Games\\payload\\   sub\n"
      "message \"say \"\"hi\"\"\" \"\"\n"
      "start:\n"
      "goto start\n"
      "\"quoted:\"\n"
      "name caf\xC3\xA9";
  std::vector<ScriptError> errors;
  const std::vector<ScriptLine> lines = ReadScript(script, errors);
  EXPECT_TRUE(errors.empty());
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0].FileLine, 4);
  EXPECT_EQ(lines[0].Keyword, "NAME");
  EXPECT_EQ(lines[0].Args, (std::vector<std::string>{"Demo  Product"}));
  EXPECT_EQ(lines[1].Args, (std::vector<std::string>{"C:\\Games\\payload\\", "sub"}));
  // Inside quotes a doubled quote stands for one, and a bare pair is an empty argument.
  EXPECT_EQ(lines[2].Args, (std::vector<std::string>{"say \"hi\"", ""}));
  EXPECT_TRUE(lines[3].IsLabel);
  EXPECT_EQ(lines[3].Keyword, "start");
  EXPECT_FALSE(lines[4].IsLabel);
  EXPECT_FALSE(lines[5].IsLabel) << "a quoted word is no label";
  EXPECT_EQ(lines[6].Args, (std::vector<std::string>{"caf\xC3\xA9"}));
}

TEST(ScriptReader, MalformedLinesAreErrorsWithTheirLine) {
  std::vector<ScriptError> errors;
  const auto lines = ReadScript("name \"open\nname \"x\"y\nname \xFF\xFE\nname ok\n", errors);
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0].FileLine, 1);
  EXPECT_EQ(errors[0].Message, "a quoted argument has no closing quote");
  EXPECT_EQ(errors[1].FileLine, 2);
  EXPECT_EQ(errors[2].FileLine, 3);
  EXPECT_EQ(errors[2].Message, "the line is not UTF-8 text");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].FileLine, 4);
}

}  // namespace
}  // namespace qvp::builder
