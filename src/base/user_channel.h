#pragma once
// How any part of the program tells the user something or asks: one
// channel, built at the top (the setup's message boxes, an unattended run's
// printed lines, a test's record) and handed down to the archive, the
// engine, the patchers and the pages, which never show anything themselves.
// The top's channel also writes every message into the run's log.
#include "base/types.h"

namespace qvp {

class UserChannel {
 public:
  virtual ~UserChannel() = default;
  // A message to read; nothing to answer.
  virtual void Tell(const AnsiString& text, const AnsiString& caption) = 0;
  // A step that failed and may be tried again: true for Retry. With nobody
  // there to set the cause right, the answer is Cancel.
  virtual bool AskRetry(const AnsiString& text, const AnsiString& caption) = 0;
  // A question with OK and Cancel: true for OK (the answer of a run with nobody there).
  virtual bool AskOkCancel(const AnsiString& text, const AnsiString& caption) = 0;
  // The run cannot go on (shown: the user has read the text already). The
  // setup's channel ends the process; a channel that returns lets the caller
  // raise an error instead.
  virtual void EndFatally(const AnsiString& text, bool shown) = 0;
  // Someone is there to answer: a question worth asking before the run
  // takes a way of its own (an unattended run takes it at once).
  virtual bool Attended() const { return false; }
};

// Tells nobody, answers Cancel to Retry and OK to OK/Cancel, and returns from
// EndFatally: for tools and readers that nobody listens to.
UserChannel& SilentChannel();

}  // namespace qvp
