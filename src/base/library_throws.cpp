// Linked into the shipped Windows programs only (qvp_shipped_program). The
// standard library reports a broken precondition (an index past the end, a
// string grown beyond its limit) by throwing one of its error classes, and
// those classes carry a reference-counted string implementation and the
// message formatting of their own: about a tenth of the stub. These
// definitions take the place of the library's: the same conditions still
// arrive as a std::exception with the library's message, caught by the
// programs' top-level handlers as before, and memory running out is still
// std::bad_alloc.
#include <cstdarg>
#include <cstddef>
#include <exception>
#include <new>
#include <typeinfo>

namespace {

class LibraryError : public std::exception {
 public:
  explicit LibraryError(const char* what)
      : what_(what ? what : "the standard library refused an operation") {}
  const char* what() const noexcept override { return what_; }

 private:
  const char* what_;  // the library passes string literals
};

[[noreturn]] void Throw(const char* what) { throw LibraryError(what); }

// The library's messages hold only "%s", "%zu" and "%%" (the positions and
// sizes of the failed access): the same few cases as the library's own
// formatter, without the C library's printf.
void FormatInto(char* out, std::size_t capacity, const char* format, va_list arguments) {
  std::size_t at = 0;
  const auto put = [&](char c) {
    if (at + 1 < capacity) out[at++] = c;
  };
  for (const char* f = format; *f; ++f) {
    if (f[0] == '%' && f[1] == 's') {
      for (const char* s = va_arg(arguments, const char*); s && *s; ++s) put(*s);
      ++f;
    } else if (f[0] == '%' && f[1] == 'z' && f[2] == 'u') {
      char digits[24];
      int n = 0;
      for (std::size_t v = va_arg(arguments, std::size_t); n == 0 || v != 0; v /= 10)
        digits[n++] = static_cast<char>('0' + v % 10);
      while (n > 0) put(digits[--n]);
      f += 2;
    } else if (f[0] == '%' && f[1] == '%') {
      put('%');
      ++f;
    } else {
      put(*f);
    }
  }
  out[at] = '\0';
}

}  // namespace

namespace std {

void __throw_bad_exception() { throw bad_exception(); }
void __throw_bad_alloc() { throw bad_alloc(); }
void __throw_bad_array_new_length() { throw bad_array_new_length(); }
void __throw_bad_cast() { throw bad_cast(); }
void __throw_bad_typeid() { throw bad_typeid(); }
void __throw_logic_error(const char* what) { Throw(what); }
void __throw_domain_error(const char* what) { Throw(what); }
void __throw_invalid_argument(const char* what) { Throw(what); }
void __throw_length_error(const char* what) { Throw(what); }
void __throw_out_of_range(const char* what) { Throw(what); }
void __throw_out_of_range_fmt(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  thread_local char text[256];  // lives until the exception is handled on this thread
  FormatInto(text, sizeof text, format, arguments);
  va_end(arguments);
  Throw(text);
}
void __throw_runtime_error(const char* what) { Throw(what); }
void __throw_range_error(const char* what) { Throw(what); }
void __throw_overflow_error(const char* what) { Throw(what); }
void __throw_underflow_error(const char* what) { Throw(what); }
// A thread, mutex or condition variable the system refused. The library's own
// report would bring back the error classes above through std::system_error.
void __throw_system_error(int) { Throw("the system refused a thread or lock operation"); }

}  // namespace std
