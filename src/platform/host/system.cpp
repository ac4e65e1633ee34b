#include "platform/system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <random>
#include <system_error>
#include <utility>

#include "base/codepage.h"
#include "platform/host/host_paths.h"

// The host stands for a Windows system whose code page is 1252.
namespace qvp::platform {

AnsiString ExecutablePath() {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  // A program below the host root knows itself by its Windows path, as it would on Windows.
  return ec ? AnsiString() : host::WindowsPathFor(self.string());
}

// Windows paths below the host root are full already; relative ones stay as given.
AnsiString FullPathName(const AnsiString& path) { return path; }

AnsiString TempFolder() {
  std::error_code ec;
  std::filesystem::create_directories(host::HostRoot() + "/C/Temp", ec);
  return "C:\\Temp\\";
}

std::uint32_t TickCount() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

WideString AnsiToWide(const AnsiString& text) { return DecodeCp1252(text); }

AnsiString WideToAnsi(const WideString& text) {
  AnsiString out;
  out.reserve(text.size());
  for (char16_t c : text) {
    auto encoded = EncodeCp1252(WideString(1, c));
    out += encoded ? *encoded : AnsiString("?");
  }
  return out;
}

AnsiString AnsiLowerCase(const AnsiString& text) { return LowerCaseCp1252(text); }

std::uint32_t RandomNumber() { return std::random_device{}(); }

std::uint32_t SystemColour(std::uint32_t index) {
  // The default scheme of today's Windows, indices 0 to 30.
  static const std::uint32_t kScheme[] = {
      0xC8C8C8, 0x000000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
      0x000000, 0x000000, 0xB4B4B4, 0xFCF7F4, 0xABABAB, 0xD77800, 0xFFFFFF, 0xF0F0F0,
      0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
      0xE1FFFF, 0x000000, 0xCC6600, 0xEAD1B9, 0xF2E4D7, 0xD77800, 0xF0F0F0};
  return index < std::size(kScheme) ? kScheme[index] : 0;
}

// A locked file below the host root stands for the system's named object:
// the lock goes with the process, as the object does.
std::optional<RunningLock> RunningLock::Take(const AnsiString& name, bool /*machineWide*/) {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::path(host::HostRoot()) / "running";
  std::filesystem::create_directories(folder, ec);
  const int fd = ::open((folder / name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return std::nullopt;
  // Held by the program that started this one: that program's run, not a second.
  const bool startedByHolder = std::getenv(name.c_str()) != nullptr;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && !startedByHolder) {
    ::close(fd);
    return std::nullopt;
  }
  ::setenv(name.c_str(), "1", 1);  // handed to the programs this one starts
  return RunningLock(fd);
}

RunningLock::RunningLock(RunningLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

RunningLock::~RunningLock() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

}  // namespace qvp::platform
