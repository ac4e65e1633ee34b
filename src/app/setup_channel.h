#pragma once
// The setup's channel: message boxes for a person at the desktop, lines on
// stderr for an unattended run, and every message on record in the run's log.
#include "base/user_channel.h"
#include "platform/dialogs.h"

namespace qvp::app {

class SetupChannel : public UserChannel {
 public:
  explicit SetupChannel(bool unattended) : unattended_(unattended) {}

  // An error or a warning: a box with the error icon.
  void Tell(const AnsiString& text, const AnsiString& caption) override;
  // A warning icon (the user can set the cause right) and Retry/Cancel;
  // unattended, Cancel: retrying with nobody there would never end.
  bool AskRetry(const AnsiString& text, const AnsiString& caption) override;
  // The script's question, OK and Cancel; unattended, OK.
  bool AskOkCancel(const AnsiString& text, const AnsiString& caption) override;
  // Shown unless the user has read it, then the process ends: exit code 2
  // unattended, 0 with a window, as a start-up error ends.
  void EndFatally(const AnsiString& text, bool shown) override;
  bool Attended() const override { return !unattended_; }
  // Not an error (the usage text): no icon.
  void Inform(const AnsiString& text, const AnsiString& caption);

 private:
  // The box, or the printed text and the answer of a run with nobody there;
  // the answer goes on record with its note.
  bool Ask(const AnsiString& text, const AnsiString& caption, platform::MessageButtons buttons,
           platform::MessageIcon icon, const char* yes, const char* no);

  bool unattended_;
};

// Puts the exit code on record and closes the run's log; the code.
int EndRunLog(int code);

}  // namespace qvp::app
