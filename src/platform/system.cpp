#include "platform/system.h"

#include "base/format.h"
#include "base/text.h"
#include "platform/file.h"

#include <chrono>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace qvp::platform {

bool AnsiSameText(const AnsiString& a, const AnsiString& b) {
  return a.size() == b.size() && AnsiLowerCase(a) == AnsiLowerCase(b);
}

std::uint64_t ReadTimeStampCounter() {
#if defined(__x86_64__) || defined(__i386__)
  return __rdtsc();
#else
  return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

std::optional<AnsiString> CreateUniqueFolder(const AnsiString& parent, const AnsiString& stem) {
  const AnsiString base = ExcludeTrailingSlash(parent);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const AnsiString folder = base + "\\" + stem + ZeroPaddedHex(RandomNumber(), 8);
    if (CreateFolder(folder)) return folder;  // fails when it exists: someone else's folder is never used
  }
  return std::nullopt;
}

void SleepMs(std::uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

AnsiString ComparablePath(const AnsiString& path) {
  AnsiString out;
  for (const char c : AnsiLowerCase(path)) {
    const char d = c == '/' ? '\\' : c;
    if (d == '\\' && out.size() > 1 && out.back() == '\\') continue;
    out.push_back(d);
  }
  return out;
}

}  // namespace qvp::platform
