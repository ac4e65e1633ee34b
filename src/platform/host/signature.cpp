/*
 * Gives a default signature for any file, without reading it.
 */
#include "platform/signature.h"

namespace qvp::platform {

FileSignature ReadFileSignature(const AnsiString&) { return {}; }

}  // namespace qvp::platform
