#pragma once
// Message boxes. They have no owner window. A responder can stand in for the
// dialog: tests script the answers, unattended runs print the text.
#include <functional>

#include "base/types.h"

namespace qvp::platform {

enum class MessageButtons { Ok, OkCancel, YesNo, RetryCancel };
enum class MessageResult { Ok, Cancel, Yes, No, Retry };
enum class MessageIcon { None, Question, Warning, Error };

MessageResult ShowMessageBox(const AnsiString& text, const AnsiString& caption,
                             MessageButtons buttons = MessageButtons::Ok,
                             MessageIcon icon = MessageIcon::None);

using MessageBoxResponder =
    std::function<MessageResult(const AnsiString& text, const AnsiString& caption, MessageButtons)>;
// Installs a responder in place of the dialog; an empty one restores the dialog.
void SetMessageBoxResponder(MessageBoxResponder responder);

// The answer a run without a desktop takes: OK or Yes, and Cancel where the
// question is Retry or Cancel (retrying unattended would only loop).
MessageResult DefaultAnswer(MessageButtons buttons);

// A responder for runs without a desktop: "caption: text" on stderr (carriage
// returns as line ends), answered with OK or Yes; Retry/Cancel is answered
// Cancel, since retrying with nobody to change anything would never end.
MessageBoxResponder PrintingResponder();

// The backend's own dialog (win32: a real message box; host: the text on stderr).
MessageResult NativeMessageBox(const AnsiString& text, const AnsiString& caption, MessageButtons buttons,
                               MessageIcon icon);

}  // namespace qvp::platform
