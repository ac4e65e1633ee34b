// Linked into the shipped Windows programs only (qvp_shipped_program). The
// C++ runtime's own handler for an exception nobody caught prints the
// exception's type, and for that it carries a whole name demangler, about a
// twentieth of the stub. A windowed program has nowhere to print it, and the
// programs catch every exception at their top level before it gets this far.
#include <cstdlib>
#include <exception>

namespace __gnu_cxx {

void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx
