#pragma once
// Every test process gets a machine of its own: on the host, a fresh host root
// (its own C:\, temporary folder and registry file) below the one CTest names,
// so tests that run at once never see each other's files. Programs the test
// starts inherit it. Under Wine the prefix is the machine, and CTest runs its
// test programs one after another.
#include <string>

namespace qvp::test {

class PrivateRoot {
 public:
  // Nothing is made for a program that only lists its tests (CTest does at build time).
  PrivateRoot(int argc, char** argv);
  ~PrivateRoot();
  PrivateRoot(const PrivateRoot&) = delete;
  PrivateRoot& operator=(const PrivateRoot&) = delete;
  // Removes the root when the process ends, unless a test failed (kept to look at).
  void KeepUnless(bool passed) { keep_ = !passed; }

 private:
  std::string made_;
  bool keep_ = true;
};

}  // namespace qvp::test
