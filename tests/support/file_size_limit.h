#pragma once
// Writes beyond the process's file size limit fail ("File too large") after
// part of the data went out, as on a disk that fills up half-way. The limit
// holds for the programs the test starts too. Host only.
#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>

namespace qvp::test {

class FileSizeLimit {
 public:
  ~FileSizeLimit() { Lift(); }
  void Set(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of ending the process
    const rlimit limited{bytes, old_.rlim_max};
    set_ = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
  }
  void Lift() {
    if (set_) ::setrlimit(RLIMIT_FSIZE, &old_);
    set_ = false;
  }

 private:
  rlimit old_{};
  bool set_ = false;
};

}  // namespace qvp::test
#endif
