#include "platform/dialogs.h"

#include <cstdio>

namespace qvp::platform {

// No desktop on the host: the text goes to stderr and the first button is
// taken, but Retry/Cancel is answered Cancel: nobody is there to fix the cause.
MessageResult NativeMessageBox(const AnsiString& text, const AnsiString& caption, MessageButtons buttons,
                               MessageIcon) {
  AnsiString shown = text;
  for (char& c : shown)
    if (c == '\r') c = '\n';
  std::fprintf(stderr, "[%s] %s\n", caption.c_str(), shown.c_str());
  return DefaultAnswer(buttons);
}

}  // namespace qvp::platform
