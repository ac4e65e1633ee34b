// qvpbuild as authors run it: its command line, exit codes and messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/pak.h"
#include "base/text.h"
#include "platform/file.h"
#include "platform/system.h"
#include "support/child_process.h"
#include "support/file_size_limit.h"
#include "support/scratch.h"
#include "support/setup_builder.h"

namespace qvp {
namespace {

// The first code block after the README's "### Script syntax" heading: the
// script example authors start from. Empty when the README has none.
std::string ReadmeScriptExample() {
  // Binary mode keeps the bytes as they are, so the searches below match only a README with plain
  // newline line ends. A README that cannot be opened reads as empty text and ends in the empty
  // result of the first search.
  std::ifstream in(std::string(QVP_TEST_SOURCE_DIR) + "/README.md", std::ios::binary);
  const std::string readme((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The newlines on both sides make the heading match only as a whole line, not as part of a
  // longer one.
  const std::size_t heading = readme.find("\n### Script syntax\n");
  if (heading == std::string::npos) return {};
  const std::size_t fence = readme.find("\n```\n", heading);
  if (fence == std::string::npos) return {};
  // The fence pattern is five characters long, so this is the first character of the block's first
  // line.
  const std::size_t start = fence + 5;
  const std::size_t end = readme.find("\n```\n", start);
  // end is the newline before the closing fence, and the + 1 keeps it: with start 10 and end 30,
  // 21 characters are taken. The caller's loop handles only lines that end in a newline, so
  // without it the last script line would be lost.
  return end == std::string::npos ? std::string() : readme.substr(start, end + 1 - start);
}

// The words of a script line as the builder splits them: blanks between
// them, "quoted" words with "" for a quote.
std::vector<std::string> ScriptWords(const std::string& line) {
  std::vector<std::string> words;
  // The loop header does not advance; each branch moves pos past what it has read.
  for (std::size_t pos = 0; pos < line.size();) {
    if (line[pos] == ' ' || line[pos] == '\t') {
      ++pos;
      continue;
    }
    std::string word;
    if (line[pos] == '"') {
      // Skips the opening quote, then reads up to the closing one, blanks included. The input "a
      // ""b""" gives the one word a "b". A quote that is never closed takes the rest of the line.
      for (++pos; pos < line.size(); ++pos) {
        if (line[pos] != '"') {
          word += line[pos];
        } else if (pos + 1 < line.size() && line[pos + 1] == '"') {
          // Of a doubled quote only the second is added; the loop's own step then moves past it.
          word += line[++pos];
        } else {
          // The break skips the loop's step, so the closing quote is passed here. Otherwise the
          // outer loop would take it for the start of another quoted word.
          ++pos;
          break;
        }
      }
    } else {
      while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t') word += line[pos++];
    }
    // A pair of quotes with nothing inside is kept as an empty word, so it still counts as a
    // value.
    words.push_back(word);
  }
  return words;
}

// Gives each test its own scratch folder with a small payload, and runs the builder as a child
// process, so that tests judge only its exit code, its error output and the files it leaves. Tests
// write their own script, and may replace the payload, before calling Run.
class BuilderCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running without a builder.
    ASSERT_FALSE(test::BuilderPath().empty()) << "run with --builder=PATH";
    // The trailing backslash lets tests form a path by simply appending a name.
    folder = platform::TempFolder() + test::UniqueName("cli") + "\\";
    test::MakeFolders(folder + "payload");
    test::WriteWholeFile(folder + "payload\\a.txt", test::TextBytes("alpha"));
  }
  void TearDown() override { test::RemoveTree(folder); }
  // The arguments are taken by value because the builder's path goes in front of them; callers
  // pass only what follows the program name.
  test::ChildResult Run(std::vector<AnsiString> args) {
    args.insert(args.begin(), test::BuilderPath());
    return test::RunChild(args);
  }
  AnsiString Native(const AnsiString& name) { return test::NativePath(folder + name); }
  AnsiString folder;
};

TEST_F(BuilderCli, BuildsListsAndChecks) {
  test::WriteWholeFile(folder + "setup.qvs",
                       test::TextBytes("name Demo\noutfile demo.exe\nfile payload\\\n"));
  // Nothing creates the folder "none", so the build uses neither shipped languages nor layouts,
  // and must still print no error or warning.
  test::ChildResult result = Run({Native("setup.qvs"), "--stub", test::NativePath(test::StubPath()),
                                  "--languages", Native("none"), "--layouts", Native("none")});
  ASSERT_EQ(result.ExitCode, 0) << result.Stderr;
  EXPECT_EQ(result.Stderr, "");

  result = Run({"--list", Native("demo.exe")});
  EXPECT_EQ(result.ExitCode, 0);
  result = Run({"--check", Native("demo.exe")});
  EXPECT_EQ(result.ExitCode, 0) << result.Stderr;

  // The archive was accepted just before, so the changed byte alone must turn the result to 1,
  // with the same entry number in the message.
  test::FlipStoredByte(folder + "demo.exe", 2);  // the payload file
  result = Run({"--check", Native("demo.exe")});
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_NE(result.Stderr.find("entry 2 a.txt is damaged"), std::string::npos) << result.Stderr;

  // The bare stub has no setup data added to it, which must be an error and not an empty list.
  result = Run({"--list", test::NativePath(test::StubPath())});
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_NE(result.Stderr.find("holds no setup archive"), std::string::npos);
}

TEST_F(BuilderCli, CheckRefusesACompressedEntryClaimingALargeSize) {
  // Replaces the short default payload with 4000 equal bytes, which compress well; the test needs
  // an entry that is not stored raw.
  test::WriteWholeFile(folder + "payload\\a.txt", Buffer(4000, 'a'));
  test::WriteWholeFile(folder + "setup.qvs",
                       test::TextBytes("name Demo\noutfile demo.exe\nfile payload\\\n"));
  test::ChildResult result = Run({Native("setup.qvs"), "--stub", test::NativePath(test::StubPath()),
                                  "--languages", Native("none"), "--layouts", Native("none")});
  ASSERT_EQ(result.ExitCode, 0) << result.Stderr;

  {
    archive::TPak pak(folder + "demo.exe");
    ASSERT_NE(pak.Entry(2)->CompSize, 0u) << "the payload is stored compressed";
  }
  // One flipped bit makes the 4000 bytes a claim of 1 GiB more, far past what is stored raw.
  test::FlipOrigSizeBit(folder + "demo.exe", 2, 30);
  // 4000 fits in 12 bits, so bit 30 was clear and the entry now claims 1,073,745,824 bytes.
  result = Run({"--check", Native("demo.exe")});
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_NE(result.Stderr.find("entry 2 a.txt is damaged"), std::string::npos) << result.Stderr;
}

TEST_F(BuilderCli, SetupNamedOnlyByTheOutputOptionStarts) {
  test::WriteWholeFile(folder + "setup.qvs",
                       test::TextBytes("name Demo\ninstalldir C:\\Demo\nfile payload\\\n"));
  test::ChildResult result =
      Run({Native("setup.qvs"), "-o", Native("built.exe"), "--stub", test::NativePath(test::StubPath()),
           "--languages", Native("none"), "--layouts", Native("none")});
  ASSERT_EQ(result.ExitCode, 0) << result.Stderr;
  // Starts the built setup itself, not the builder. /D= replaces the script's C:\Demo, so the
  // installation stays inside the scratch folder.
  result = test::RunChild({folder + "built.exe", "/S", "/D=" + folder + "target"});
  EXPECT_EQ(result.ExitCode, 0) << result.Stderr;
  // The folder source puts its contents straight into the target, without a payload folder
  // between.
  EXPECT_TRUE(platform::FileExists(folder + "target\\a.txt"));
}

// What the setup needs to start must fit in its own file: refused before
// anything is written, naming the size and the limit.
TEST_F(BuilderCli, ASetupWhoseStartPassesTheDataFileSizeIsRefused) {
  // Noise does not compress, so these 1,200,000 bytes stay above the 1,000,000 that 1M allows.
  test::WriteWholeFile(folder + "changes.txt", test::NoiseBytes(1'200'000, 4));  // carried for the wizard
  test::WriteWholeFile(
      folder + "setup.qvs",
      test::TextBytes("name Demo\noutfile demo.exe\nchangelog changes.txt\nfile payload\\\n"));
  const test::ChildResult result =
      Run({Native("setup.qvs"), "--stub", test::NativePath(test::StubPath()), "--languages", Native("none"),
           "--layouts", Native("none"), "--data-file-size", "1M"});
  EXPECT_EQ(result.ExitCode, 2);
  EXPECT_NE(result.Stderr.find("more than the size limit of 1000000 bytes (--data-file-size)"),
            std::string::npos)
      << result.Stderr;
  // Covers the setup and its first data file, each under its final and its partial name.
  for (const char* name : {"demo.exe", "demo.exe.partial", "demo-1.bin", "demo-1.bin.partial"})
    EXPECT_FALSE(std::filesystem::exists(Native(name))) << name;
  EXPECT_EQ(Run({Native("setup.qvs"), "--data-file-size", "999K"}).ExitCode, 2);
}

#ifndef _WIN32
// A disk that fills while the setup is written: the system's reason, and no
// file left that looks like a setup.
TEST_F(BuilderCli, AFullDiskIsAClearErrorAndLeavesNoPartialFile) {
  test::WriteWholeFile(folder + "payload\\media.dat", test::NoiseBytes(3'000'000, 5));
  test::WriteWholeFile(folder + "setup.qvs",
                       test::TextBytes("name Demo\noutfile demo.exe\nfile payload\\\n"));
  test::FileSizeLimit limit;
  // Leaves room for the stub and 1,000,000 bytes more, so writing fails partway through the
  // 3,000,000 bytes of noise. The limit is set after the input files are written and lifted before
  // the checks.
  limit.Set(std::filesystem::file_size(test::NativePath(test::StubPath())) + 1'000'000);
  const test::ChildResult result = Run({Native("setup.qvs"), "--stub", test::NativePath(test::StubPath()),
                                        "--languages", Native("none"), "--layouts", Native("none")});
  limit.Lift();
  EXPECT_EQ(result.ExitCode, 2);
  // The size limit stands in for the full disk, so the reason expected is the system's text for a
  // file that is too large.
  EXPECT_NE(result.Stderr.find("Cannot write the setup archive (File too large)"), std::string::npos)
      << result.Stderr;
  for (const char* name : {"demo.exe", "demo.exe.partial"})
    EXPECT_FALSE(std::filesystem::exists(Native(name))) << name;
}
#endif

// A write that fails says why, whatever the file: here -o names a folder that is not there.
TEST_F(BuilderCli, AWriteThatFailsSaysWhy) {
  test::WriteWholeFile(folder + "setup.qvs",
                       test::TextBytes("name Demo\noutfile demo.exe\nfile payload\\\n"));
  const test::ChildResult result =
      Run({Native("setup.qvs"), "-o", Native("missing\\demo.exe"), "--stub",
           test::NativePath(test::StubPath()), "--languages", Native("none"), "--layouts", Native("none")});
  EXPECT_EQ(result.ExitCode, 2);
  EXPECT_NE(result.Stderr.find("Cannot write (No such file or directory)"), std::string::npos)
      << result.Stderr;
  EXPECT_FALSE(std::filesystem::exists(Native("missing"))) << "nothing made on the way";
}

// The example a new author copies builds as written, with the shipped layout
// sets and languages, and without a warning: each file source it names is
// made here as a small file (a folder source gets one inside).
TEST_F(BuilderCli, TheReadmeScriptExampleBuildsWithoutWarnings) {
  const std::string script = ReadmeScriptExample();
  ASSERT_FALSE(script.empty()) << "README.md has no code block after \"### Script syntax\"";
  std::string outfile;
  std::size_t lineStart = 0;
  // The step to the next line sits in the loop header, so the continue statements below cannot
  // skip it.
  for (std::size_t end; (end = script.find('\n', lineStart)) != std::string::npos; lineStart = end + 1) {
    const std::vector<std::string> words = ScriptWords(script.substr(lineStart, end - lineStart));
    if (words.size() < 2) continue;
    const AnsiString keyword = AsciiLowerCase(words[0]);
    if (keyword == "outfile") outfile = words[1];
    if (keyword != "file" && keyword != "qvpupdate" && keyword != "vfsupdate" && keyword != "changelog")
      continue;
    // Sources are placed beside the script, which is written to the same example folder further
    // down.
    AnsiString source = "example\\" + words[1];
    for (char& c : source)
      if (c == '/') c = '\\';
    // A source such as media/ becomes example\media\payload.bin, so the folder is not empty when
    // the builder reads it.
    if (source.back() == '\\') source += "payload.bin";
    test::MakeFolders(folder + source.substr(0, source.rfind('\\')));
    test::WriteWholeFile(folder + source, test::TextBytes("payload"));
  }
  ASSERT_FALSE(outfile.empty()) << "the example names no outfile";
  test::WriteWholeFile(folder + "example\\setup.qvs", Buffer(script.begin(), script.end()));

  const AnsiString sources = QVP_TEST_SOURCE_DIR;
  const test::ChildResult result =
      Run({Native("example\\setup.qvs"), "--stub", test::NativePath(test::StubPath()), "--languages",
           sources + "/languages", "--layouts", sources + "/layouts", "--finaliser",
           test::NativePath(test::FinaliserPath())});
  EXPECT_EQ(result.ExitCode, 0) << result.Stderr;
  // This check is the one that catches a warning.
  EXPECT_EQ(result.Stderr, "") << "qvpbuild has errors or warnings for the example";
  EXPECT_TRUE(std::filesystem::exists(Native("example\\" + outfile)));
}

TEST_F(BuilderCli, ExitCodes) {
  // The unknown command stands on the second line, which the message must name as bad.qvs:2.
  test::WriteWholeFile(folder + "bad.qvs", test::TextBytes("outfile bad.exe\nfrobnicate\n"));
  test::ChildResult result = Run({Native("bad.qvs"), "--stub", test::NativePath(test::StubPath())});
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_NE(result.Stderr.find("bad.qvs:2: error: unknown command \"frobnicate\""), std::string::npos)
      << result.Stderr;
  EXPECT_FALSE(std::filesystem::exists(Native("bad.exe")));

  // An error inside a script gives 1, while no arguments, a bad option value or a script that does
  // not exist give 2.
  EXPECT_EQ(Run({}).ExitCode, 2);
  EXPECT_EQ(Run({"--codepage", "x", "a.qvs"}).ExitCode, 2);
  EXPECT_EQ(Run({Native("missing.qvs")}).ExitCode, 2);
}

}  // namespace
}  // namespace qvp
