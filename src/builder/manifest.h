#pragma once
// The stub's manifest: the execution level it asks Windows for.
#include "base/types.h"

namespace qvp::builder {

// Has the program run with the rights of whoever starts it ("asInvoker")
// instead of asking for an administrator's. The level is rewritten in place,
// padded with blanks, so that no resource moves. False when the image has no
// manifest that asks for an administrator.
bool RequestNoElevation(Buffer& image);

}  // namespace qvp::builder
