/*
 * Here the command line is ignored and nothing is cleared away.
 */
#include "support/private_root.h"

namespace qvp::test {

PrivateRoot::PrivateRoot(int, char**) {}
PrivateRoot::~PrivateRoot() = default;

}  // namespace qvp::test
