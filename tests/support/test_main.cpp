// Test programs' main: takes --stub=PATH (the setup stub to append archives to)
// and --builder=PATH (qvpbuild), then runs GoogleTest.
#include <gtest/gtest.h>

#include <cstring>

#include "support/private_root.h"
#include "support/scratch.h"

int main(int argc, char** argv) {
  qvp::test::PrivateRoot root(argc, argv);
  // They stay in argv: GoogleTest leaves what is not its own, and a death
  // test's child, started again with these arguments, needs them too.
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--stub=", 7) == 0)
      qvp::test::SetStubPath(argv[i] + 7);
    else if (std::strncmp(argv[i], "--builder=", 10) == 0)
      qvp::test::SetBuilderPath(argv[i] + 10);
    else if (std::strncmp(argv[i], "--finaliser=", 12) == 0)
      qvp::test::SetFinaliserPath(argv[i] + 12);
  }
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  root.KeepUnless(result == 0);
  return result;
}
