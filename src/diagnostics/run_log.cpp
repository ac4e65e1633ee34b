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
AnsiString logPath;
bool logCreated = false;  // the file did not exist before this run
// Lines wait here until the run knows the path names none of the product's
// files; then the file takes them, after whatever earlier runs left in it.
bool logAccepted = false;
AnsiString pendingLines;

constexpr char kSeparator[] = "----------------------------------------\r\n";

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
  logAccepted = false;
  pendingLines.clear();
  logPath = path;
  // Never truncated: a log is added to, and a file named by mistake keeps what it holds.
  logCreated = false;
  using platform::File;
  logFile = File::Open(path, platform::FileAccess::ReadWrite, platform::FileShare::Shared,
                       platform::FileCreation::OpenExisting, platform::FileLinks::Refuse);
  if (!logFile && platform::IsLink(path)) {
    if (reason) *reason = "It is a link; name the file itself.";
    return false;
  }
  if (!logFile && !platform::FileExists(path)) {
    logFile = File::Open(path, platform::FileAccess::ReadWrite, platform::FileShare::Shared,
                         platform::FileCreation::CreateNew, platform::FileLinks::Refuse);
    logCreated = logFile.has_value();
  }
  if (!logFile) {
    if (reason) *reason = platform::LastSystemErrorMessage();
    return false;
  }
  const std::optional<platform::FileIdentity> identity = logFile->Identity();
  if (!identity || identity->Links > 1) {
    logFile.reset();
    if (reason)
      *reason = identity ? "It has more than one name (a hard link); name a file of its own."
                         : "What file it is cannot be told; name another.";
    if (logCreated) platform::RemoveFile(path);  // made empty by this run
    logCreated = false;
    return false;
  }
  return true;
}

const AnsiString& RunLogPath() { return logPath; }

std::optional<platform::FileIdentity> RunLogIdentity() {
  std::lock_guard lock(logMutex);
  return logFile ? logFile->Identity() : std::nullopt;
}

std::optional<AnsiString> RunLogFinalPath() {
  std::lock_guard lock(logMutex);
  return logFile ? logFile->FinalPath() : std::nullopt;
}

namespace {
void WriteAtEnd(const AnsiString& text) {
  if (!logFile || text.empty() || logFile->SeekEnd() < 0) return;
  logFile->Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}
}  // namespace

void AcceptRunLog() {
  std::lock_guard lock(logMutex);
  if (!logFile || logAccepted) return;
  logAccepted = true;
  if (logFile->Length() > 0) WriteAtEnd(kSeparator);
  WriteAtEnd(pendingLines);
  pendingLines.clear();
}

void RefuseRunLog() {
  std::lock_guard lock(logMutex);
  pendingLines.clear();
  logFile.reset();
  if (logCreated) platform::RemoveFile(logPath);  // made empty by this run, and nothing of ours is in it
  logCreated = false;
}

bool RunLogging() {
  std::lock_guard lock(logMutex);
  return logFile.has_value();
}

void RunLog(const AnsiString& text) { RunLog(platform::AnsiToWide(text)); }

void RunLog(const WideString& text) {
  std::lock_guard lock(logMutex);
  if (!logFile) return;
  // Line ends are single bytes in UTF-8 too.
  const AnsiString line = Timestamp() + "  " + OneLine(Utf16ToUtf8(text)) + "\r\n";
  if (!logAccepted) {
    pendingLines += line;
    return;
  }
  // Written at once: a run that dies still leaves what it did on record.
  WriteAtEnd(line);
}

void CloseRunLog() {
  std::lock_guard lock(logMutex);
  if (!logFile) return;
  // A run that ended before it could check the path writes only to a file it
  // made itself: an existing file might be one of the product's.
  if (!logAccepted && logCreated) WriteAtEnd(pendingLines);
  pendingLines.clear();
  logFile.reset();  // closes the file
}

}  // namespace qvp::diagnostics
