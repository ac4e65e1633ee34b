// A program someone swaps in for one the setup starts: it leaves a file
// named after its first argument with ".impostor" added, so a test can tell
// that it ran where the setup's own program should have.
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc > 1) std::ofstream(std::string(argv[1]) + ".impostor") << "ran";
  return 0;
}
