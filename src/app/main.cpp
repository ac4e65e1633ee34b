// Entry point of qvpsetup, the installer and uninstaller stub.
#include <vector>

#include "app/startup.h"

int main(int argc, char** argv) {
  std::vector<qvp::AnsiString> arguments(argv + 1, argv + argc);
  return qvp::app::RunSetup(arguments);
}
