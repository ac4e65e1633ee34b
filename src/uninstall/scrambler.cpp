#include "uninstall/scrambler.h"

#include "qvp_settings.h"

namespace qvp::uninstall {
namespace {

// A key character that is not a digit counts as 0.
int Digit(char c) { return c >= '0' && c <= '9' ? c - '0' : 0; }

AnsiString Walk(std::string_view key, const AnsiString& text, int sign) {
  AnsiString out = text;
  if (key.empty()) return out;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int d = Digit(key[i % key.size()]);
    out[i] = static_cast<char>(static_cast<unsigned char>(out[i]) + sign * d);
  }
  return out;
}

}  // namespace

AnsiString ScrambleText(std::string_view key, const AnsiString& text) { return Walk(key, text, +1); }

AnsiString UnscrambleText(std::string_view key, const AnsiString& text) { return Walk(key, text, -1); }

std::string_view InstallLogKey() { return settings::kInstallLogKey; }

std::string_view ArchiveCommandKey() { return settings::kArchiveCommandKey; }

}  // namespace qvp::uninstall
