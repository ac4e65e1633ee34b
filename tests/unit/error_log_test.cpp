/*
 * Checks how an error report is made up and stored. FormatErrorReport turns a filled ErrorReport
 * into fixed text, using the same masking, rounding and default stage that the smaller tests check
 * one at a time. CreateErrorLogFile then writes such text under the first free numbered name. The
 * layout is compared as a whole, so a changed space or line end fails the test.
 */
#include "diagnostics/error_log.h"

#include <gtest/gtest.h>

#include "platform/file.h"
#include "platform/system.h"
#include "support/scratch.h"

namespace qvp::diagnostics {
namespace {

TEST(ErrorLog, ReportLayout) {
  ErrorReport r;
  r.SetupName = "Demo Product";
  r.SetupExeName = "DemoSetup.exe";
  r.PakId = "QVPF";
  r.PakVersion = 1;
  r.PakCount = 12;
  r.Message = "Record ends inside a string";
  r.Params = {"/j", "1", "10.0.0.1", "-w"};
  r.Product = "Windows XP";
  r.Edition = "Professional";
  r.BuildNumber = 2600;
  r.ServicePack = "Service Pack 3";
  r.ServicePackMajor = 3;
  // This is exactly 512 MB, and the report shows 513, since one is added after dividing. Stage and
  // the minor service pack number are left at their defaults, which appear as Unknown and 0.
  r.PhysicalMemory = 536870912;
  r.CpuMhz = 2400;
  const AnsiString expected =
      "General Info\r\n"
      "------------\r\n"
      "Setup Name             : Demo Product\r\n"
      "Setup EXE Name         : DemoSetup.exe\r\n"
      "\r\n"
      "Pak Info\r\n"
      "--------\r\n"
      "ID                     : QVPF\r\n"
      "Version                : 1\r\n"
      "Count                  : 12\r\n"
      "\r\n"
      "ErrorType              : Unknown\r\n"
      "ErrorText              : Record ends inside a string\r\n"
      "\r\n"
      "Params                 : /j X X.X.X.X -W\r\n"
      "ParamCount             : 4\r\n"
      "\r\n"
      "Windows Info\r\n"
      "------------\r\n"
      "Product                : Windows XP Professional\r\n"
      "BuildNumber            : 2600\r\n"
      "ServicePack            : Service Pack 3\r\n"
      "ServicePackMajor       : 3\r\n"
      "ServicePackMinor       : 0\r\n"
      "\r\n"
      "Physical Memory        : 513MB\r\n"
      "CPU Speed              : 2400Mhz\r\n";
  EXPECT_EQ(FormatErrorReport(r), expected);
  r.Stage = "Verification Stage";
  // The space between product and edition is written even when there is no edition.
  r.Edition = "";
  const AnsiString text = FormatErrorReport(r);
  EXPECT_NE(text.find("ErrorType              : Verification Stage\r\n"), AnsiString::npos);
  EXPECT_NE(text.find("Product                : Windows XP \r\n"), AnsiString::npos) << "the space stays";
}

TEST(ErrorLog, MaskedCommandLine) {
  struct Case {
    std::vector<AnsiString> params;
    const char* masked;
  };
  // After /j, in either case, the next two parameters are replaced by X and X.X.X.X. Both masks
  // appear even if one or both parameters are absent, so the text does not tell how many there
  // were. Everything else is put in capitals.
  const Case cases[] = {
      {{"/j", "1", "10.0.0.1", "-w"}, "/j X X.X.X.X -W"},
      {{"-a", "/J"}, "-A /j X X.X.X.X"},
      {{"/J", "only-one"}, "/j X X.X.X.X"},
      {{"setup.exe", "/s"}, "SETUP.EXE /S"},
      {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskCommandLine(c.params), c.masked);
}

TEST(ErrorLog, MemoryAndSpeedFigures) {
  // One byte less than 512 MB divides down to 511, and the added one gives 512. Zero bytes give 1
  // by the same rule.
  EXPECT_EQ(MemoryMegabytes(536870911), 512u);
  EXPECT_EQ(MemoryMegabytes(536870912), 513u);
  EXPECT_EQ(MemoryMegabytes(0), 1u);
  // The speed is the tick count divided by 500,000, so 1,200,000,000 gives 2400. The largest
  // 32-bit count gives 8589.93, rounded to 8590.
  EXPECT_EQ(CpuMhzFromTicks(1200000000u), 2400u);
  EXPECT_EQ(CpuMhzFromTicks(250000u), 0u);  // 0.5 rounds to even
  EXPECT_EQ(CpuMhzFromTicks(750000u), 2u);  // 1.5 rounds to even
  EXPECT_EQ(CpuMhzFromTicks(750001u), 2u);
  EXPECT_EQ(CpuMhzFromTicks(1250000u), 2u);  // 2.5 rounds to even
  EXPECT_EQ(CpuMhzFromTicks(1249999u), 2u);
  EXPECT_EQ(CpuMhzFromTicks(0xFFFFFFFFu), 8590u);
  EXPECT_EQ(StageOrUnknown(""), "Unknown");
}

TEST(ErrorLog, FileNamesCountUpPastExistingReports) {
  EXPECT_EQ(ErrorLogFileName(0), "ErrorLog0000.TXT");
  EXPECT_EQ(ErrorLogFileName(42), "ErrorLog0042.TXT");
  // Four digits are the least width, not the most: a larger number makes the name longer and is
  // not cut.
  EXPECT_EQ(ErrorLogFileName(10000), "ErrorLog10000.TXT");

  const AnsiString folder = platform::TempFolder() + test::UniqueName("errorlogs") + "\\";
  ASSERT_TRUE(platform::CreateFolder(folder));
  // With 0000 and 0001 taken, the next report must become 0002 and leave the old ones as they are.
  test::WriteWholeFile(folder + "ErrorLog0000.TXT", test::TextBytes("old"));
  test::WriteWholeFile(folder + "ErrorLog0001.TXT", test::TextBytes("old"));
  const auto path = CreateErrorLogFile(folder, "report\r\n");
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, folder + "ErrorLog0002.TXT");
  EXPECT_EQ(test::ReadWholeFile(*path), test::TextBytes("report\r\n"));
  for (const char* name : {"ErrorLog0000.TXT", "ErrorLog0001.TXT", "ErrorLog0002.TXT"})
    platform::RemoveFile(folder + name);
  EXPECT_TRUE(platform::RemoveFolder(folder));
  // The folder was removed just before, so the file cannot be made. The result is then empty, and
  // the search for a free number has to end.
  EXPECT_FALSE(CreateErrorLogFile(folder, "no folder"));
}

}  // namespace
}  // namespace qvp::diagnostics
