// finalise.exe's start. On Windows it starts at FinaliserEntry, without the
// C runtime's start-up code: the command line is split here.
#include "finaliser/finalise.h"

#ifdef _WIN32
#include "platform/bare.h"
#include "platform/win32/bare_win32.h"

// The uninstaller passes its own path and the folders it created above its
// folder; deeper nestings than this leave their outer folders in place.
constexpr int kMaxArguments = 256;

// i686 Windows enters with the stack aligned to 4 bytes only.
extern "C" __attribute__((force_align_arg_pointer)) void FinaliserEntry() {
  static char* argv[kMaxArguments];
  char* const line = qvp::platform::bare::CommandLine();
  const int argc = line ? qvp::platform::bare::SplitCommandLine(line, argv, kMaxArguments) : 0;
  qvp::platform::bare::EndProcess(qvp::finaliser::Finalise(argc, argv));
}
#else
int main(int argc, char** argv) { return qvp::finaliser::Finalise(argc, argv); }
#endif
