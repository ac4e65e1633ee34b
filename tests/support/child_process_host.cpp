/*
 * Starts a program with its stderr tied to a pipe, then loops between asking the stop callback,
 * reading the pipe and checking a deadline. RunChild is the same loop without a callback. The loop
 * ends at end of output, at the deadline or when the callback returns true; the child is then
 * reaped for its exit code.
 */
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "platform/host/host_paths.h"
#include "support/child_process.h"

extern char** environ;

namespace qvp::test {

std::string NativePath(const AnsiString& path) { return platform::host::MapPath(path); }

ChildResult RunChild(const std::vector<AnsiString>& args, unsigned timeoutMs) {
  return RunChildUntil(args, nullptr, timeoutMs);
}

ChildResult RunChildUntil(const std::vector<AnsiString>& args, const std::function<bool()>& stop,
                          unsigned timeoutMs) {
  ChildResult result;
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return result;
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  ::posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  // The program is named as Windows names it; the arguments are for the program to map.
  const std::string program = platform::host::MapPath(args.at(0));
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (std::size_t i = 1; i < args.size(); ++i) argv.push_back(const_cast<char*>(args[i].c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (rc != 0) {
    ::close(pipeFds[0]);
    return result;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  char buffer[4096];
  for (;;) {
    pollfd p{pipeFds[0], POLLIN, 0};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    // With a callback the poll lasts at most 2 ms, so stop is asked often; without one it may
    // sleep for all the time left.
    const int wait = stop ? std::min<int>(2, static_cast<int>(left.count())) : static_cast<int>(left.count());
    if (stop && stop()) {
      ::kill(pid, SIGKILL);
      result.Killed = true;
      break;
    }
    if (::poll(&p, 1, wait) <= 0) continue;
    const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
    // Zero is end of file, which needs every write end closed, so the parent gave up its own copy
    // after the spawn.
    if (n <= 0) break;
    result.Stderr.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by SIGKILL gives -1, whether stopped or timed out; Killed tells the two apart.
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace qvp::test
