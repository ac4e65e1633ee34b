/*
 * Passes the run's messages to a message box or, when unattended, to stderr, and puts them in the
 * run's log either way. Both kinds of question share Ask, which turns the answer into true or
 * false. EndFatally also closes the log and ends the process.
 */
#include "app/setup_channel.h"

#include <cstdio>
#include <string>

#include "app/startup.h"
#include "diagnostics/run_log.h"
#include "platform/dialogs.h"
#include "platform/system.h"

namespace qvp::app {
namespace {

using platform::MessageButtons;
using platform::MessageIcon;
using platform::MessageResult;

// "caption: text" on stderr, carriage returns as line ends.
void Print(const AnsiString& text, const AnsiString& caption) {
  AnsiString line = caption + ": " + text + "\n";
  for (char& c : line)
    if (c == '\r') c = '\n';
  std::fputs(line.c_str(), stderr);
}

}  // namespace

int EndRunLog(int code) {
  // The exit code must be logged before the log closes. Returning the code lets a caller wrap the
  // value it ends with.
  diagnostics::RunLog("Ended with exit code " + std::to_string(code));
  diagnostics::CloseRunLog();
  return code;
}

void SetupChannel::Tell(const AnsiString& text, const AnsiString& caption) {
  // Logged before the box opens, so the message is on record while the box still waits for the
  // user.
  diagnostics::RunLog(caption + ": " + text);
  if (unattended_)
    Print(text, caption);
  else
    platform::ShowMessageBox(text, caption, MessageButtons::Ok, MessageIcon::Error);
}

void SetupChannel::Inform(const AnsiString& text, const AnsiString& caption) {
  diagnostics::RunLog(caption + ": " + text);
  if (unattended_)
    Print(text, caption);
  else
    platform::ShowMessageBox(text, caption);
}

bool SetupChannel::Ask(const AnsiString& text, const AnsiString& caption, MessageButtons buttons,
                       MessageIcon icon, const char* yes, const char* no) {
  // Retry is the positive answer for Retry/Cancel, OK for other button sets; any different result
  // counts as a refusal.
  const MessageResult positive =
      buttons == MessageButtons::RetryCancel ? MessageResult::Retry : MessageResult::Ok;
  // This default stands only in an unattended run; otherwise the box's result replaces it.
  MessageResult answer = platform::DefaultAnswer(buttons);
  if (unattended_)
    Print(text, caption);
  else
    answer = platform::ShowMessageBox(text, caption, buttons, icon);
  const bool taken = answer == positive;
  // Logged after the answer, unlike in Tell, because the note depends on it. The notes start with
  // a space as they follow the text directly.
  diagnostics::RunLog(caption + ": " + text + (taken ? yes : no));
  return taken;
}

bool SetupChannel::AskRetry(const AnsiString& text, const AnsiString& caption) {
  return Ask(text, caption, MessageButtons::RetryCancel, MessageIcon::Warning, " (tried again)",
             " (given up)");
}

bool SetupChannel::AskOkCancel(const AnsiString& text, const AnsiString& caption) {
  return Ask(text, caption, MessageButtons::OkCancel, MessageIcon::Question, " (OK)", " (Cancel)");
}

void SetupChannel::EndFatally(const AnsiString& text, bool shown) {
  diagnostics::RunLog("Error: " + text);
  if (!shown) {
    if (unattended_)
      Print(text, "Error");
    else
      platform::ShowMessageBox(text, "Error", MessageButtons::Ok, MessageIcon::Error);
  }
  // EndRunLog is evaluated first, so the log is complete and closed before the process ends.
  platform::TerminateProcessNow(EndRunLog(unattended_ ? kExitStartupError : kExitDone));
}

}  // namespace qvp::app
