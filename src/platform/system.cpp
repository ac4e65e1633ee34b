#include "platform/system.h"

namespace qvp::platform {

bool AnsiSameText(const AnsiString& a, const AnsiString& b) {
  return a.size() == b.size() && AnsiLowerCase(a) == AnsiLowerCase(b);
}

}  // namespace qvp::platform
