#include "platform/dialogs.h"

#include <mutex>
#include <utility>

namespace qvp::platform {
namespace {

std::mutex responderMutex;
MessageBoxResponder responder;

}  // namespace

void SetMessageBoxResponder(MessageBoxResponder r) {
  std::lock_guard lock(responderMutex);
  responder = std::move(r);
}

MessageResult ShowMessageBox(const AnsiString& text, const AnsiString& caption, MessageButtons buttons,
                             MessageIcon icon) {
  MessageBoxResponder current;
  {
    std::lock_guard lock(responderMutex);
    current = responder;
  }
  if (current) return current(text, caption, buttons);
  return NativeMessageBox(text, caption, buttons, icon);
}

}  // namespace qvp::platform
