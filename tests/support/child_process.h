#pragma once
// Runs a program of ours as a child process and collects what it wrote to
// stderr and its exit code.
#include <functional>
#include <string>
#include <vector>

#include "base/types.h"

namespace qvp::test {

struct ChildResult {
  int ExitCode = -1;
  std::string Stderr;   // CR LF turned into LF
  bool Killed = false;  // RunChildUntil stopped it
};

// args[0] is the program. Gives up (exit code -1) after timeoutMs.
ChildResult RunChild(const std::vector<AnsiString>& args, unsigned timeoutMs = 60000);
// Kills the program (at once, as a crash or a power cut would end it) as soon
// as stop, asked every few milliseconds while it runs, returns true.
ChildResult RunChildUntil(const std::vector<AnsiString>& args, const std::function<bool()>& stop,
                          unsigned timeoutMs = 60000);

}  // namespace qvp::test
