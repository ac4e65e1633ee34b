/*
 * Shows a system message box and maps the requested buttons, icon and answer between the program's
 * enumerations and the Windows constants.
 */
#include "platform/dialogs.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace qvp::platform {

MessageResult NativeMessageBox(const AnsiString& text, const AnsiString& caption, MessageButtons buttons,
                               MessageIcon icon) {
  // MB_OK is 0, so a button set added below stands alone, and Ok needs no test of its own.
  UINT style = MB_OK;
  if (icon == MessageIcon::Question) style |= MB_ICONQUESTION;
  if (icon == MessageIcon::Warning) style |= MB_ICONWARNING;
  if (icon == MessageIcon::Error) style |= MB_ICONERROR;
  if (buttons == MessageButtons::OkCancel) style |= MB_OKCANCEL;
  if (buttons == MessageButtons::YesNo) style |= MB_YESNO;
  if (buttons == MessageButtons::RetryCancel) style |= MB_RETRYCANCEL;
  // The box has no owner window, so MB_SETFOREGROUND asks for it to be brought to the front.
  const int answer = ::MessageBoxW(nullptr, win32::ToWide(text).c_str(), win32::ToWide(caption).c_str(),
                                   style | MB_SETFOREGROUND);
  switch (answer) {
    case IDCANCEL:
      return MessageResult::Cancel;
    case IDRETRY:
      return MessageResult::Retry;
    case IDYES:
      return MessageResult::Yes;
    case IDNO:
      return MessageResult::No;
    default:
      return MessageResult::Ok;
  }
}

}  // namespace qvp::platform
