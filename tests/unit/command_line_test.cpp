#include "app/command_line.h"

#include <gtest/gtest.h>

#include <optional>

namespace qvp::app {
namespace {

TEST(CommandLine, Switches) {
  struct Case {
    const char* what;
    std::vector<AnsiString> params;
    AnsiString raw;
    bool unattended;
    std::optional<AnsiString> installDir;
    bool help = false;
    std::optional<AnsiString> logFile = std::nullopt;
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CommandLine line = ParseCommandLine(c.params, c.raw);
    EXPECT_EQ(line.Unattended, c.unattended);
    EXPECT_EQ(line.InstallDir, c.installDir);
    EXPECT_EQ(line.Params, c.params);
    EXPECT_EQ(line.Help, c.help);
    EXPECT_EQ(line.LogFile, c.logFile);
  }
}

}  // namespace
}  // namespace qvp::app
