#include "platform/bare.h"

namespace qvp::platform::bare {

int SplitCommandLine(char* line, char** argv, int capacity) {
  int count = 0;
  char* in = line;
  char* out = line;  // the text only ever shrinks, so it is rewritten in place
  for (;;) {
    while (*in == ' ' || *in == '\t') ++in;
    if (!*in) break;
    char* const start = out;
    bool quoted = false;
    while (*in && (quoted || (*in != ' ' && *in != '\t'))) {
      if (*in == '\\') {
        std::size_t slashes = 0;
        while (*in == '\\') {
          ++slashes;
          ++in;
        }
        if (*in == '"') {
          for (std::size_t i = 0; i < slashes / 2; ++i) *out++ = '\\';
          if (slashes % 2) {
            *out++ = '"';
            ++in;
          }
        } else {
          for (std::size_t i = 0; i < slashes; ++i) *out++ = '\\';
        }
      } else if (*in == '"') {
        ++in;
        if (quoted && *in == '"') {
          *out++ = '"';  // "" inside quotes stands for one quote
          ++in;
        } else {
          quoted = !quoted;
        }
      } else {
        *out++ = *in++;
      }
    }
    const bool more = *in != '\0';
    if (more) ++in;  // the blank after the argument is where its end goes
    *out++ = '\0';
    if (count < capacity) argv[count++] = start;
    if (!more) break;
  }
  return count;
}

}  // namespace qvp::platform::bare
