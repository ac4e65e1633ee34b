#pragma once
#include "base/user_channel.h"

namespace qvp::engine {

// How the engine, the commands and the patchers tell and ask the user; the
// silent channel while none is set.
void SetChannel(UserChannel* channel);
UserChannel& Channel();

}  // namespace qvp::engine
