#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/host/host_paths.h"
#include "support/private_root.h"

namespace qvp::test {

namespace {
// Set in the processes a test program starts (a death test's child among
// them): they work on their parent's machine and leave its removal to it.
constexpr const char* kInherited = "QVP_HOST_ROOT_PRIVATE";
}  // namespace

PrivateRoot::PrivateRoot(int argc, char** argv) {
  if (std::getenv(kInherited)) return;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) return;
  const std::string base = platform::host::HostRoot();  // the one CTest names, made if need be
  std::string pattern = base + "/process-XXXXXX";
  if (!::mkdtemp(pattern.data())) {
    std::perror(("cannot make a host root below " + base).c_str());
    std::exit(2);
  }
  made_ = pattern;
  ::setenv("QVP_HOST_ROOT", made_.c_str(), 1);
  ::setenv(kInherited, "1", 1);
}

PrivateRoot::~PrivateRoot() {
  if (made_.empty()) return;
  if (keep_) {
    std::fprintf(stderr, "This test program's machine is kept for a look: %s\n", made_.c_str());
    return;
  }
  // remove_all removes a link itself and never descends into it.
  std::error_code ec;
  std::filesystem::remove_all(made_, ec);
}

}  // namespace qvp::test
