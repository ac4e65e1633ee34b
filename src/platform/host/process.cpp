// The running process on the host. Its system is an English (United States)
// one unless the environment says more.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/system.h"

namespace qvp::platform {

std::uint16_t SystemDefaultLangID() {
  // QVP_HOST_LANGID (hexadecimal) lets tests play other systems.
  if (const char* env = std::getenv("QVP_HOST_LANGID"); env && *env)
    return static_cast<std::uint16_t>(std::strtoul(env, nullptr, 16));
  return 0x0409;
}

std::uint64_t TotalPhysicalMemory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGE_SIZE);
  return pages > 0 && size > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size) : 0;
}

AnsiString SystemErrorMessage(std::uint32_t code) {
  if (code == 14) return "Not enough storage is available to complete this operation.";
  return "System error " + std::to_string(code);
}

AnsiString LastSystemErrorMessage() {
  const int code = errno;  // before anything else can change it
  char buffer[256];
  return ::strerror_r(code, buffer, sizeof buffer);  // GNU: the text, in the buffer or static
}

// The host's share modes are advisory locks (see File::Open): a lock someone
// else holds is a file in use.
bool LastErrorIsFileInUse() { return errno == EWOULDBLOCK || errno == EAGAIN; }

// Raising priorities needs privileges the host processes do not have.
PriorityBoost::PriorityBoost() = default;
PriorityBoost::~PriorityBoost() = default;

void HardenDllSearch() {}

AnsiString RawCommandLine(const std::vector<AnsiString>& argv) {
  AnsiString line;
  for (const AnsiString& arg : argv) line += (line.empty() ? "" : " ") + arg;
  return line;
}

void TerminateProcessNow(int exitCode) {
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(exitCode);
}

}  // namespace qvp::platform
