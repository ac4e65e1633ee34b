#include "diagnostics/error_log.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "base/format.h"
#include "base/text.h"
#include "diagnostics/os_info.h"
#include "diagnostics/run_log.h"
#include "platform/dialogs.h"
#include "platform/file.h"
#include "platform/shell.h"
#include "platform/system.h"

namespace qvp::diagnostics {
namespace {

// An unexpected error is a failure, with a window or without: never exit code 0.
constexpr int kUnexpectedErrorExit = 3;

// Created on first use, so an error raised before start-up has set anything still finds valid
// defaults: no parameters, and a run with windows.
ErrorLogSettings& Settings() {
  static ErrorLogSettings settings;
  return settings;
}

class ReportWriter {
 public:
  void Title(const char* title) {
    Line(title);
    Line(AnsiString(std::char_traits<char>::length(title), '-'));
  }
  void Entry(const char* name, const AnsiString& value) {
    AnsiString line = name;
    // Pads short names so that the colons line up: "ID" gets 20 spaces. A name longer than 22
    // characters is kept whole and pushes its colon to the right.
    if (line.size() < 22) line.resize(22, ' ');
    Line(line + " : " + value);
  }
  void Empty() { Line(""); }
  const AnsiString& Text() const { return text_; }

 private:
  void Line(const AnsiString& line) { text_ += line + "\r\n"; }
  AnsiString text_;
};

// Takes about a second, two rounds of 10 + 500 ms, and returns the higher reading. The 500 ms
// sleep is tied to kTicksPerMhz in CpuMhzFromTicks; changing one without the other falsifies the
// result.
std::uint32_t MeasureCpuMhz() {
  std::uint32_t best = 0;
  for (int sample = 0; sample < 2; ++sample) {
    std::uint64_t start, end;
    {
      platform::PriorityBoost boost;  // only around the sample
      platform::SleepMs(10);
      start = platform::ReadTimeStampCounter();
      platform::SleepMs(500);
      end = platform::ReadTimeStampCounter();
    }
    // The tick difference is cut to 32 bits, which is enough up to 4,294,967,295 ticks in the half
    // second, about 8,589 MHz.
    best = std::max(best, CpuMhzFromTicks(static_cast<std::uint32_t>(end - start)));
  }
  return best;
}

AnsiString PrintableId(const std::uint8_t id[4]) {
  AnsiString text;
  // Control characters in the ID become dots so that they cannot break the report's line. The four
  // bytes have no terminating zero, hence the fixed count.
  for (int i = 0; i < 4; ++i) text += id[i] >= 0x20 ? static_cast<char>(id[i]) : '.';
  return text;
}

ErrorReport GatherReport(const archive::TSetupInfo& info, const archive::TPak* pak, const AnsiString& message,
                         const AnsiString& stage) {
  ErrorReport report;
  report.SetupName = info.SetupName;
  report.SetupExeName = info.SetupExeName;
  if (pak) {
    report.PakId = PrintableId(pak->Header().ID);
    report.PakVersion = pak->Header().Version;
    report.PakCount = pak->Header().FileCount;
  } else {
    report.PakId = "(not open)";
  }
  report.Stage = stage;
  report.Message = message;
  report.Params = Settings().Params;
  const TOSInfo& os = OSInfo();
  report.Product = TOSInfo::ProductName(os.ProductCode());
  report.Edition = os.EditionText();
  report.BuildNumber = os.BuildNumber();
  report.ServicePack = os.ServicePackText();
  report.ServicePackMajor = os.ServicePackMajor();
  report.ServicePackMinor = os.ServicePackMinor();
  report.PhysicalMemory = platform::TotalPhysicalMemory();
  report.CpuMhz = MeasureCpuMhz();
  return report;
}

}  // namespace

AnsiString StageOrUnknown(const AnsiString& stage) { return stage.empty() ? AnsiString("Unknown") : stage; }

AnsiString MaskCommandLine(const std::vector<AnsiString>& params) {
  AnsiString line;
  for (std::size_t i = 0; i < params.size(); ++i) {
    const AnsiString upper = AsciiUpperCase(params[i]);
    // Tested on the upper-cased text, so "/j" matches too: /s /j a b /x becomes "/S /j X X.X.X.X
    // /X". If fewer than two values follow, the skip runs past the end and the loop stops.
    if (upper == "/J") {
      line += " /j X X.X.X.X";
      i += 2;  // the two values after it are left out
    } else {
      line += " " + upper;
    }
  }
  // Drops the leading space. The test for empty is needed because substr(1) on an empty string
  // throws.
  return line.empty() ? line : line.substr(1);
}

// The division drops the remainder before one is added: 1,073,741,823 bytes give 1024, and one
// byte more gives 1025.
std::uint64_t MemoryMegabytes(std::uint64_t bytes) { return bytes / 1024 / 1024 + 1; }

std::uint32_t CpuMhzFromTicks(std::uint32_t ticks) {
  constexpr std::uint32_t kTicksPerMhz = 500000;  // over 500 ms
  std::uint32_t mhz = ticks / kTicksPerMhz;
  const std::uint32_t rest = ticks % kTicksPerMhz;
  // An exact half goes to the even neighbour: 1,200,250,000 ticks are 2400.5 and stay 2400, while
  // 1,200,750,000 are 2401.5 and become 2402.
  if (rest * 2u > kTicksPerMhz || (rest * 2u == kTicksPerMhz && (mhz & 1u))) ++mhz;
  return mhz;
}

AnsiString FormatErrorReport(const ErrorReport& r) {
  ReportWriter w;
  w.Title("General Info");
  w.Entry("Setup Name", r.SetupName);
  w.Entry("Setup EXE Name", r.SetupExeName);
  w.Empty();
  w.Title("Pak Info");
  w.Entry("ID", r.PakId);
  w.Entry("Version", std::to_string(r.PakVersion));
  w.Entry("Count", std::to_string(r.PakCount));
  w.Empty();
  w.Entry("ErrorType", StageOrUnknown(r.Stage));
  w.Entry("ErrorText", r.Message);
  w.Empty();
  w.Entry("Params", MaskCommandLine(r.Params));
  w.Entry("ParamCount", std::to_string(r.Params.size()));
  w.Empty();
  w.Title("Windows Info");
  w.Entry("Product", r.Product + " " + r.Edition);
  w.Entry("BuildNumber", std::to_string(r.BuildNumber));
  w.Entry("ServicePack", r.ServicePack);
  w.Entry("ServicePackMajor", std::to_string(r.ServicePackMajor));
  w.Entry("ServicePackMinor", std::to_string(r.ServicePackMinor));
  w.Empty();
  w.Entry("Physical Memory", std::to_string(MemoryMegabytes(r.PhysicalMemory)) + "MB");
  w.Entry("CPU Speed", std::to_string(r.CpuMhz) + "Mhz");
  return w.Text();
}

AnsiString ErrorLogFileName(std::uint32_t number) {
  // Number 7 gives ErrorLog0007.TXT and 12345 gives ErrorLog12345.TXT.
  return "ErrorLog" + ZeroPaddedDecimal(number, 4) + ".TXT";
}

std::optional<AnsiString> CreateErrorLogFile(const AnsiString& folder, const AnsiString& text) {
  for (std::uint32_t number = 0; number < 100000; ++number) {
    // The name is appended directly, so the folder must end with its separator.
    const AnsiString path = folder + ErrorLogFileName(number);
    if (platform::FileExists(path)) continue;
    // CreateNew makes the check and the creation one step: if another process takes the name after
    // the test above, this call fails and does not overwrite its file.
    if (platform::WriteWholeFile(path, text.data(), text.size(), platform::FileCreation::CreateNew))
      return path;
    if (platform::FileExists(path)) continue;  // taken meanwhile by another report
    // The write failed and no file stands at the path, so the name was not the obstacle; the
    // search ends here and does not run through the remaining numbers.
    return std::nullopt;
  }
  return std::nullopt;
}

void SetErrorLogSettings(ErrorLogSettings settings) { Settings() = std::move(settings); }

void WriteErrorLog(const archive::TSetupInfo& info, const archive::TPak* pak, const AnsiString& message,
                   const AnsiString& stage) {
  const AnsiString folder = platform::TempFolder();
  std::optional<AnsiString> path;
  try {
    path = CreateErrorLogFile(folder, FormatErrorReport(GatherReport(info, pak, message, stage)));
  } catch (...) {
    path.reset();  // the report itself failed; the user still hears of the error
  }
  const AnsiString headline = StageOrUnknown(stage) + " Error: " + message;
  const bool unattended = Settings().Unattended;
  if (unattended) {
    const AnsiString where = path ? "Error log: " + *path : "The error log could not be written in " + folder;
    std::fputs((headline + "\n" + where + "\n").c_str(), stderr);
  } else if (path) {
    platform::ShowMessageBox(
        headline + "\r\r" + "Error Log Created. Please Include \"" + *path + "\" with your bug report",
        "Error Report");
    platform::ShellOpenMaximised(*path);
  } else {
    platform::ShowMessageBox(headline + "\r\r" + "The error log could not be written in \"" + folder + "\".",
                             "Error Report");
  }
  RunLog(headline + (path ? "; error log: " + *path : AnsiString("; the error log could not be written")));
  const int code = kUnexpectedErrorExit;
  RunLog("Ended with exit code " + std::to_string(code));
  CloseRunLog();
  platform::TerminateProcessNow(code);
}

}  // namespace qvp::diagnostics
