#pragma once
// Runs a program of ours as a child process and collects what it wrote to
// stderr and its exit code.
#include <string>
#include <vector>

#include "base/types.h"

namespace qvp::test {

struct ChildResult {
  int ExitCode = -1;
  std::string Stderr;  // CR LF turned into LF
};

// args[0] is the program. Gives up (exit code -1) after timeoutMs.
ChildResult RunChild(const std::vector<AnsiString>& args, unsigned timeoutMs = 60000);

}  // namespace qvp::test
