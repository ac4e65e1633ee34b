#pragma once
// Errors raised to the top-level handlers. Lower-level operations that are
// expected to fail return an empty optional or false instead.
#include <exception>
#include <string>
#include <utility>

namespace qvp {

// Based on std::exception rather than std::runtime_error: the standard error
// classes keep their text in a reference-counted string of their own, whose
// code is a tenth of the stub. The text here lives in an ordinary string.
class Error : public std::exception {
 public:
  explicit Error(std::string what) : what_(std::move(what)) {}
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  std::string what_;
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
