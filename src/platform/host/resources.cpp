/*
 * Supports no icon replacement: the call reports failure and changes nothing.
 */
#include "platform/resources.h"

namespace qvp::platform {

bool ReplaceMainIcon(const AnsiString&, const Buffer&, const Buffer&) { return false; }

}  // namespace qvp::platform
