#pragma once
// Errors raised to the top-level handlers. Lower-level operations that are
// expected to fail return an empty optional or false instead.
#include <stdexcept>
#include <string>

namespace qvp {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A stored record, table or stream that does not hold what its sizes announce.
class FormatError : public Error {
 public:
  using Error::Error;
};

// A text that should hold a number (or another converted value) and does not.
class ConversionError : public Error {
 public:
  using Error::Error;
};

// A file that cannot be opened, read or written.
class IoError : public Error {
 public:
  IoError(const std::string& what, const std::string& fileName)
      : Error(what + ": " + fileName), fileName_(fileName) {}
  const std::string& FileName() const { return fileName_; }

 private:
  std::string fileName_;
};

}  // namespace qvp
