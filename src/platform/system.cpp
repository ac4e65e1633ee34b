/*
 * Implements the system calls that can rest on the standard library, the processor and
 * AnsiLowerCase.
 */
#include "platform/system.h"

#include <chrono>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace qvp::platform {

bool AnsiSameText(const AnsiString& a, const AnsiString& b) {
  // Differing lengths settle the answer before either text is lower-cased.
  return a.size() == b.size() && AnsiLowerCase(a) == AnsiLowerCase(b);
}

std::uint64_t ReadTimeStampCounter() {
#if defined(__x86_64__) || defined(__i386__)
  return __rdtsc();
#else
  return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

void SleepMs(std::uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

AnsiString ComparablePath(const AnsiString& path) {
  AnsiString out;
  for (const char c : AnsiLowerCase(path)) {
    const char d = c == '/' ? '\\' : c;
    // The size test spares a pair at the very start: \\srv\\a becomes \\srv\a, and c:\\a becomes
    // c:\a.
    if (d == '\\' && out.size() > 1 && out.back() == '\\') continue;
    out.push_back(d);
  }
  return out;
}

}  // namespace qvp::platform
