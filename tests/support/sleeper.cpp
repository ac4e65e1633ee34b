// A program for the tests of "execute": sleeps the milliseconds given, then
// ends with exit code 259, the value Windows also reports for a running process.
#include <chrono>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
  const long ms = argc > 1 ? std::atol(argv[1]) : 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return 259;
}
