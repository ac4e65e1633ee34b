#include "diagnostics/run_log.h"

#include <cstdio>
#include <optional>

#include "base/clock.h"
#include "base/codepage.h"
#include "platform/file.h"
#include "platform/system.h"
#include "platform/threads.h"

namespace qvp::diagnostics {
namespace {

platform::Mutex logMutex;
std::optional<platform::File> logFile;

AnsiString Timestamp() {
  const std::optional<LocalTime> now = LocalNow();
  if (!now) return "(no time)";
  return DateText(*now, "-") + " " + TimeText(*now);
}

AnsiString OneLine(const AnsiString& text) {
  AnsiString line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') {
      line += c;
    } else if (!(c == '\n' && i > 0 && text[i - 1] == '\r')) {
      line += "; ";
    }
  }
  return line;
}

}  // namespace

bool OpenRunLog(const AnsiString& path, AnsiString* reason) {
  std::lock_guard lock(logMutex);
  logFile = platform::File::Open(path, platform::FileAccess::ReadWrite, platform::FileShare::Shared,
                                 platform::FileCreation::CreateAlways);
  if (!logFile && reason) *reason = platform::LastSystemErrorMessage();
  return logFile.has_value();
}

bool RunLogging() {
  std::lock_guard lock(logMutex);
  return logFile.has_value();
}

void RunLog(const AnsiString& text) {
  std::lock_guard lock(logMutex);
  if (!logFile) return;
  // Written at once: a run that dies still leaves what it did on record.
  const AnsiString line = Timestamp() + "  " + Utf16ToUtf8(platform::AnsiToWide(OneLine(text))) + "\r\n";
  logFile->Write(reinterpret_cast<const std::uint8_t*>(line.data()), line.size());
}

void CloseRunLog() {
  std::lock_guard lock(logMutex);
  logFile.reset();  // closes the file
}

}  // namespace qvp::diagnostics
