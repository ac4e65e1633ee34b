#pragma once
// The error report written when an unexpected error reaches a top-level
// handler: a text file in the temporary folder describing the setup, the
// error, the command line and the machine; then a message, and the end.
#include <cstdint>
#include <optional>
#include <vector>

#include "archive/pak.h"
#include "archive/setup_info.h"
#include "base/types.h"

namespace qvp::diagnostics {

// Everything one report shows.
struct ErrorReport {
  AnsiString SetupName;
  AnsiString SetupExeName;
  AnsiString PakId;  // the archive header's four ID characters
  std::uint32_t PakVersion = 0;
  std::uint32_t PakCount = 0;
  AnsiString Stage;  // empty = "Unknown"
  AnsiString Message;
  std::vector<AnsiString> Params;  // parameters 1 to n
  AnsiString Product;
  AnsiString Edition;
  std::uint32_t BuildNumber = 0;
  AnsiString ServicePack;
  std::uint32_t ServicePackMajor = 0;
  std::uint32_t ServicePackMinor = 0;
  std::uint64_t PhysicalMemory = 0;  // bytes
  std::uint32_t CpuMhz = 0;
};

// The report's text: CR LF lines, "%-22s : %s" entries, titles underlined with "-".
AnsiString FormatErrorReport(const ErrorReport& report);
// Parameters upper-cased and joined by spaces; "/J" and the two after it become "/j X X.X.X.X".
AnsiString MaskCommandLine(const std::vector<AnsiString>& params);
AnsiString StageOrUnknown(const AnsiString& stage);
// Megabytes, truncated, plus one.
std::uint64_t MemoryMegabytes(std::uint64_t bytes);
// Time-stamp ticks over 500 ms as MHz, rounded half to even.
std::uint32_t CpuMhzFromTicks(std::uint32_t ticks);
// "ErrorLog" + number with at least four digits + ".TXT".
AnsiString ErrorLogFileName(std::uint32_t number);
// Creates the first free ErrorLogNNNN.TXT in the folder (a file that is
// already there is never reused) and writes the text; its path, or nothing.
std::optional<AnsiString> CreateErrorLogFile(const AnsiString& folder, const AnsiString& text);

// How reports reach the user, set by start-up: the command line's parameters,
// and whether the run is unattended (no window: texts to stderr).
struct ErrorLogSettings {
  std::vector<AnsiString> Params;
  bool Unattended = false;
};
void SetErrorLogSettings(ErrorLogSettings settings);

// Writes the report of the setup (its information, and its archive once it is
// open), tells the user, opens it and ends the process with exit code 3.
[[noreturn]] void WriteErrorLog(const archive::TSetupInfo& info, const archive::TPak* pak,
                                const AnsiString& message, const AnsiString& stage);

}  // namespace qvp::diagnostics
