#include "engine/channel.h"

#include <atomic>

namespace qvp::engine {
namespace {

// Where the run's messages go: the program's wiring, kept from run to run.
std::atomic<UserChannel*> channel{nullptr};

}  // namespace

void SetChannel(UserChannel* c) { channel = c; }

UserChannel& Channel() {
  UserChannel* current = channel;
  return current ? *current : SilentChannel();
}

}  // namespace qvp::engine
