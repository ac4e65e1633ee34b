/*
 * Checks how ParseCommandLine turns the split parameters and the raw command line into a
 * CommandLine, and how WantsExitCodes, UnknownSwitchText and CommandLineProblem read that result.
 * The first two tests send tables of spellings through the parser and compare field by field; the
 * last looks at a value that parses but is then refused. Outside Windows one block also puts a
 * scratch file on disk, because paths there begin with the same slash as a switch.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <optional>

#include "support/scratch.h"

namespace qvp::app {
namespace {

TEST(CommandLine, Switches) {
  // The last three members have defaults, so a row names them only where it needs them; as values
  // go by position, a row that sets language must also fill help and logFile.
  struct Case {
    const char* what;
    std::vector<AnsiString> params;
    AnsiString raw;
    bool unattended;
    std::optional<AnsiString> installDir;
    bool help = false;
    std::optional<AnsiString> logFile = std::nullopt;
    std::optional<AnsiString> language = std::nullopt;
  };
  const Case cases[] = {
      {"a setup file and /S", {"setup.dat", "/S"}, "setup.exe setup.dat /S", true, std::nullopt},
      {"/D= takes the rest of the raw line, blanks and all",
       {"/s", "/D=C:\\Program", "Files\\Demo"},
       "\"C:\\x\\setup.exe\" /s /D=C:\\Program  Files\\Demo ",
       true,
       "C:\\Program  Files\\Demo"},
      {"/D= alone, without a raw line", {"/D=C:\\Games\\Demo"}, "", false, "C:\\Games\\Demo"},
      {"only /S itself",
       {"/Sx", "-S", "/silent", "unknown"},
       "setup.exe /Sx -S /silent unknown",
       false,
       std::nullopt},
      {"/? asks for the usage", {"/S", "/?"}, "setup.exe /S /?", true, std::nullopt, true},
      {"/LOG= in any letter case, blanks kept, before /D=",
       {"/log=C:\\my logs\\setup.txt", "/S", "/D=C:\\Demo"},
       "setup.exe \"/log=C:\\my logs\\setup.txt\" /S /D=C:\\Demo",
       true,
       "C:\\Demo",
       false,
       "C:\\my logs\\setup.txt"},
      {"/LANG= in any letter case, its value as given",
       {"/S", "/lang=Português (Brasil)"},
       "setup.exe /S \"/lang=Português (Brasil)\"",
       true,
       std::nullopt,
       false,
       std::nullopt,
       "Português (Brasil)"},
      {"/LANG= before /D=; after it, it is part of the folder",
       {"/LANG=0x407", "/D=C:\\Demo", "/LANG=1036"},
       "setup.exe /LANG=0x407 /D=C:\\Demo /LANG=1036",
       false,
       "C:\\Demo /LANG=1036",
       false,
       std::nullopt,
       "0x407"},
      {"/LANGUAGE= and /LANG are not /LANG=",
       {"/LANGUAGE=German", "/LANG"},
       "setup.exe /LANGUAGE=German /LANG",
       false,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The raw line matters for /D=: the split words have lost the spacing, while the raw text of
    // the second row still has two blanks inside the folder. Both are kept, and the blank at the
    // very end is dropped.
    const CommandLine line = ParseCommandLine(c.params, c.raw);
    EXPECT_EQ(line.Unattended, c.unattended);
    EXPECT_EQ(line.InstallDir, c.installDir);
    EXPECT_EQ(line.Params, c.params);
    EXPECT_EQ(line.Help, c.help);
    EXPECT_EQ(line.LogFile, c.logFile);
    EXPECT_EQ(line.Language, c.language);
  }
}

// The peers' spellings mean ours, in any letter case; every other switch is
// one of no meaning here, and non-switches are not switches.
TEST(CommandLine, DeploymentSpellingsAndUnknownSwitches) {
  struct Case {
    std::vector<AnsiString> params;
    bool unattended;
    bool help;
    std::optional<AnsiString> installDir;
    std::vector<AnsiString> unknown;
  };
  const Case cases[] = {
      {{"/VERYSILENT", "/SuppressMsgBoxes", "/norestart"}, true, false, std::nullopt, {}},
      {{"/Help"}, false, true, std::nullopt, {}},
      {{"/s", "/dir=C:\\Games\\X"}, true, false, "C:\\Games\\X", {}},
      {{"setup.dat", "-w", "/J", "1", "10.0.0.1"}, false, false, std::nullopt, {}},
      {{"/Sx", "-S", "/silently", "unknown", "/LANG", "/DIR"},
       false,
       false,
       std::nullopt,
       {"/Sx", "/silently", "/LANG", "/DIR"}},
      {{"/S", "/D=C:\\X", "/bogus"}, true, false, "C:\\X /bogus", {}},  // after /D= all is the folder
  };
  for (const Case& c : cases) {
    // With no raw line the folder after /D= is put together from the words, one blank between
    // them: /D=C:\X and /bogus give C:\X /bogus.
    const CommandLine line = ParseCommandLine(c.params, "");
    // A row needs at least one parameter, since front() on an empty vector is undefined.
    SCOPED_TRACE(c.params.front());
    EXPECT_EQ(line.Unattended, c.unattended);
    EXPECT_EQ(line.Help, c.help);
    EXPECT_EQ(line.InstallDir, c.installDir);
    // The words are kept in their written form and order; the fifth row leaves out -S and unknown,
    // which do not begin with a slash.
    EXPECT_EQ(line.Unknown, c.unknown);
  }
  EXPECT_TRUE(ParseCommandLine({"/SUPPRESSMSGBOXES"}, "").SuppressMessageBoxes);
  // /SILENT asks nothing and gives exit codes; /NOCANCEL only forbids cancelling.
  const CommandLine silent = ParseCommandLine({"/Silent", "/NOCANCEL"}, "");
  EXPECT_TRUE(silent.Silent && silent.SuppressMessageBoxes && silent.NoCancel && WantsExitCodes(silent));
  EXPECT_FALSE(silent.Unattended) << "the window of the run shows";
  EXPECT_TRUE(silent.Unknown.empty());
  const CommandLine noCancel = ParseCommandLine({"/nocancel"}, "");
  EXPECT_TRUE(noCancel.NoCancel && !noCancel.Silent && !WantsExitCodes(noCancel));
#ifndef _WIN32
  // The host's own paths start with "/": one naming a file first is the setup file.
  test::ScratchFile file("setupfile");
  test::WriteWholeFile(file.Path(), test::TextBytes("x"));
  EXPECT_TRUE(ParseCommandLine({test::NativePath(file.Path()), "/S"}, "").Unknown.empty());
  // The same path in second place is counted as a switch, so the position decides, not the file
  // alone.
  EXPECT_EQ(ParseCommandLine({"/S", test::NativePath(file.Path())}, "").Unknown.size(), 1u);
#endif
  const CommandLine unknown = ParseCommandLine({"/a", "/b"}, "");
  // rfind with position 0 tests for a prefix, which leaves the usage text after it free to change.
  EXPECT_EQ(UnknownSwitchText(unknown).rfind("Error: unknown switches /a, /b\r\rUsage: ", 0), 0u);
}

TEST(CommandLine, AnEmptyLanguageIsRefused) {
  CommandLine line = ParseCommandLine({"/S", "/LANG="}, "setup.exe /S /LANG=");
  // The optional is set though its text is empty; that is what tells /LANG= from a line without
  // the switch.
  ASSERT_TRUE(line.Language);
  EXPECT_EQ(CommandLineProblem(line), AnsiString("Error: /LANG= names no language"));
  line.Language = "German";
  EXPECT_EQ(CommandLineProblem(line), std::nullopt);
}

}  // namespace
}  // namespace qvp::app
