/*
 * Hands message boxes to the backend and works out, from the buttons alone, the answer for a run
 * where nobody can click.
 */
#include "platform/dialogs.h"

namespace qvp::platform {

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
  // Ok and OkCancel arrive here by leaving the switch.
  return MessageResult::Ok;
}

MessageResult ShowMessageBox(const AnsiString& text, const AnsiString& caption, MessageButtons buttons,
                             MessageIcon icon) {
  return NativeMessageBox(text, caption, buttons, icon);
}

}  // namespace qvp::platform
