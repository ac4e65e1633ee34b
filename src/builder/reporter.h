#pragma once
// How the builder speaks: errors and warnings as "SCRIPT:LINE: error: ..." on
// the error stream, progress on the output stream when asked to be verbose.
#include <ostream>
#include <string>

namespace qvp::builder {

class Reporter {
 public:
  Reporter(std::ostream& out, std::ostream& err, std::string script, bool verbose)
      : out_(out), err_(err), script_(std::move(script)), verbose_(verbose) {}
  void Error(int line, const std::string& message) {
    err_ << script_ << ":" << line << ": error: " << message << "\n";
    ++errors_;
  }
  void Error(const std::string& message) {
    err_ << script_ << ": error: " << message << "\n";
    ++errors_;
  }
  void Warning(int line, const std::string& message) {
    err_ << script_ << ":" << line << ": warning: " << message << "\n";
  }
  void Warning(const std::string& message) { err_ << script_ << ": warning: " << message << "\n"; }
  void Info(const std::string& message) {
    if (verbose_) out_ << message << "\n";
  }
  int Errors() const { return errors_; }

 private:
  std::ostream& out_;
  std::ostream& err_;
  std::string script_;
  bool verbose_;
  int errors_ = 0;
};

}  // namespace qvp::builder
