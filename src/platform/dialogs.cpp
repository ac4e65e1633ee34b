#include "platform/dialogs.h"

#include <cstdio>
#include <utility>

#include "platform/threads.h"

namespace qvp::platform {
namespace {

Mutex responderMutex;
MessageBoxResponder responder;

}  // namespace

MessageBoxResponder PrintingResponder() {
  return [](const AnsiString& text, const AnsiString& caption, MessageButtons buttons) {
    AnsiString shown = text;
    for (char& c : shown)
      if (c == '\r') c = '\n';
    const AnsiString line = caption + ": " + shown + "\n";
    std::fputs(line.c_str(), stderr);
    return DefaultAnswer(buttons);
  };
}

MessageResult DefaultAnswer(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::YesNo:
      return MessageResult::Yes;
    case MessageButtons::RetryCancel:
      return MessageResult::Cancel;
    case MessageButtons::Ok:
    case MessageButtons::OkCancel:
      break;
  }
  return MessageResult::Ok;
}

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
