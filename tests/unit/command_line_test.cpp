#include "app/command_line.h"

#include <gtest/gtest.h>

namespace qvp::app {
namespace {

TEST(CommandLine, Switches) {
  CommandLine line = ParseCommandLine({"setup.dat", "/S"}, "setup.exe setup.dat /S");
  EXPECT_TRUE(line.Unattended);
  EXPECT_FALSE(line.InstallDir);
  EXPECT_EQ(line.Params.size(), 2u);

  line = ParseCommandLine({"/s", "/D=C:\\Program", "Files\\Demo"}, "\"C:\\x\\setup.exe\" /s /D=C:\\Program  Files\\Demo ");
  EXPECT_TRUE(line.Unattended);
  ASSERT_TRUE(line.InstallDir);
  EXPECT_EQ(*line.InstallDir, "C:\\Program  Files\\Demo") << "taken from the raw line, blanks and all";

  line = ParseCommandLine({"/D=C:\\Games\\Demo"}, "");
  ASSERT_TRUE(line.InstallDir);
  EXPECT_EQ(*line.InstallDir, "C:\\Games\\Demo");
  EXPECT_FALSE(line.Unattended);

  line = ParseCommandLine({"/Sx", "-S", "/silent", "unknown"}, "setup.exe /Sx -S /silent unknown");
  EXPECT_FALSE(line.Unattended) << "only /S itself";
  EXPECT_FALSE(line.InstallDir);
}

}  // namespace
}  // namespace qvp::app
