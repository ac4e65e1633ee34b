/*
 * Gives callers one shared channel for runs nobody listens to: messages vanish and each question
 * gets a fixed answer, so nothing ever waits.
 */
#include "base/user_channel.h"

namespace qvp {
namespace {

class Silent : public UserChannel {
 public:
  void Tell(const AnsiString&, const AnsiString&) override {}
  bool AskRetry(const AnsiString&, const AnsiString&) override { return false; }
  bool AskOkCancel(const AnsiString&, const AnsiString&) override { return true; }
  void EndFatally(const AnsiString&, bool) override {}
};

}  // namespace

UserChannel& SilentChannel() {
  static Silent channel;
  return channel;
}

}  // namespace qvp
