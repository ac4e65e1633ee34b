#include "platform/system.h"

#include <chrono>
#include <filesystem>
#include <random>
#include <system_error>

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

}  // namespace qvp::platform
