/*
 * Splits a command line in two stages: one loop takes the program's name, the next takes the
 * arguments after it. Both write back into line itself, and argv receives pointers into it, so
 * that buffer must outlive every use of argv.
 */
#include "platform/bare.h"

namespace qvp::platform::bare {

int SplitCommandLine(char* line, char** argv, int capacity) {
  int count = 0;
  char* in = line;
  char* out = line;  // the text only ever shrinks, so it is rewritten in place
  char* const name = out;
  bool quotedName = false;
  while (*in && (quotedName || (*in != ' ' && *in != '\t'))) {
    if (*in == '"') {
      quotedName = !quotedName;
      ++in;
    } else {
      *out++ = *in++;
    }
  }
  bool more = *in != '\0';
  if (more) ++in;  // the blank after the name is where its end goes
  *out++ = '\0';
  if (capacity > 0) argv[count++] = name;
  while (more) {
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
          // Three backslashes and a quote leave one backslash and a literal quote. After an even
          // run the quote stays unread, and the next turn of the loop opens or closes with it.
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
    more = *in != '\0';
    if (more) ++in;
    *out++ = '\0';
    // Arguments beyond capacity are still parsed but not stored.
    if (count < capacity) argv[count++] = start;
  }
  return count;
}

}  // namespace qvp::platform::bare
