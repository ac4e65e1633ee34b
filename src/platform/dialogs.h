#pragma once
// Message boxes. They have no owner window. What the setup tells or asks
// reaches them through its channel (app/setup_channel), which prints instead
// when nobody is at the desktop.
#include "base/types.h"

namespace qvp::platform {

enum class MessageButtons { Ok, OkCancel, YesNo, RetryCancel };
enum class MessageResult { Ok, Cancel, Yes, No, Retry };
enum class MessageIcon { None, Question, Warning, Error };

MessageResult ShowMessageBox(const AnsiString& text, const AnsiString& caption,
                             MessageButtons buttons = MessageButtons::Ok,
                             MessageIcon icon = MessageIcon::None);

// The answer a run without a desktop takes: OK or Yes, and Cancel where the
// question is Retry or Cancel (retrying unattended would only loop).
MessageResult DefaultAnswer(MessageButtons buttons);

// The backend's own dialog (win32: a real message box; host: the text on stderr).
MessageResult NativeMessageBox(const AnsiString& text, const AnsiString& caption, MessageButtons buttons,
                               MessageIcon icon);

}  // namespace qvp::platform
