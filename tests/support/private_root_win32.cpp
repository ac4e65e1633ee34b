#include "support/private_root.h"

namespace qvp::test {

PrivateRoot::PrivateRoot() = default;
PrivateRoot::~PrivateRoot() = default;

}  // namespace qvp::test
