// The shipped programs' own replacements for the standard library's error
// reports, linked into this program as into them: a broken precondition still
// arrives as a std::exception carrying the library's text, never as one of the
// programs' own errors, and memory running out is still std::bad_alloc.
//
// A plain program rather than a GoogleTest one: GoogleTest's streams bring in
// the library's originals, and the link would fail on the duplicates (which
// is also what guards the shipped programs against a half replacement).
#include <cstdio>
#include <functional>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/errors.h"

namespace {

int failures = 0;

void Expect(bool ok, const char* what, const std::string& got) {
  if (ok) return;
  ++failures;
  std::fputs(("FAILED: " + std::string(what) + " (got: " + got + ")\n").c_str(), stderr);
}

// What the top-level handlers see: a std::exception that is not a qvp::Error.
std::string LibraryErrorText(const std::function<void()>& operation) {
  try {
    try {
      operation();
    } catch (const qvp::Error&) {
      return "caught as a qvp::Error";
    }
  } catch (const std::bad_alloc&) {
    return "std::bad_alloc";
  } catch (const std::logic_error&) {
    return "the library's own error class: the replacement is not linked";
  } catch (const std::exception& e) {
    return e.what();
  }
  return "nothing thrown";
}

void ExpectText(const std::function<void()>& operation, const std::string& part, const char* what) {
  const std::string got = LibraryErrorText(operation);
  Expect(got.find(part) != std::string::npos, what, got);
}

}  // namespace

int main() {
  const std::string text = "ab";
  std::vector<int> numbers(2);
  volatile std::size_t past = 5;  // kept from the compiler's sight
  const std::size_t huge = std::numeric_limits<std::size_t>::max() / 2 + past;

  ExpectText([&] { (void)text.substr(past); },
             "basic_string::substr: __pos (which is 5) > this->size() (which is 2)", "substr past the end");
  // Each report keeps its own text: a second one, handled while the first
  // is still held, leaves the first as it was.
  ExpectText(
      [&] {
        try {
          (void)text.substr(past);
        } catch (const std::exception&) {
          try {
            (void)text.substr(past + 1);
          } catch (const std::exception&) {
          }
          throw;
        }
      },
      "(which is 5) > this->size()", "first report after a second one");
  ExpectText([&] { (void)numbers.at(past); },
             "vector::_M_range_check: __n (which is 5) >= this->size() (which is 2)", "at past the end");
  ExpectText([&] { std::string(text).reserve(text.max_size() + past); }, "basic_string", "string too long");
  ExpectText([&] { numbers.reserve(huge); }, "vector::reserve", "vector too long");
  ExpectText(
      [&] {
        char* volatile block = new char[huge];
        delete[] block;
      },
      "std::bad_alloc", "memory running out");

  if (failures == 0) std::fputs("library throws: all cases passed\n", stdout);
  return failures == 0 ? 0 : 1;
}
