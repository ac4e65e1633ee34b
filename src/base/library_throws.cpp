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

// The text is copied into the exception itself: it stays valid however long
// the exception is kept, on whichever thread, and a later report cannot
// overwrite it.
class LibraryError : public std::exception {
 public:
  explicit LibraryError(const char* text) {
    Append(text ? text : "the standard library refused an operation");
  }
  // The library's messages hold only "%s", "%zu" and "%%" (the positions and
  // sizes of the failed access): the same few cases as the library's own
  // formatter, without the C library's printf.
  LibraryError(const char* format, va_list arguments) {
    for (const char* f = format; *f; ++f) {
      if (f[0] == '%' && f[1] == 's') {
        Append(va_arg(arguments, const char*));
        ++f;
      } else if (f[0] == '%' && f[1] == 'z' && f[2] == 'u') {
        AppendNumber(va_arg(arguments, std::size_t));
        f += 2;
      } else if (f[0] == '%' && f[1] == '%') {
        Put('%');
        ++f;
      } else {
        Put(*f);
      }
    }
  }
  const char* what() const noexcept override { return text_; }

  void Append(const char* text) {
    for (; text && *text; ++text) Put(*text);
  }
  void AppendNumber(std::size_t value) {
    char digits[24];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (n > 0) Put(digits[--n]);
  }

 private:
  void Put(char c) {
    if (size_ + 1 < sizeof text_) text_[size_++] = c;
    text_[size_] = '\0';
  }

  char text_[256] = "";
  std::size_t size_ = 0;
};

[[noreturn]] void Throw(const char* text) { throw LibraryError(text); }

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
  LibraryError error(format, arguments);
  va_end(arguments);
  throw error;
}
void __throw_runtime_error(const char* what) { Throw(what); }
void __throw_range_error(const char* what) { Throw(what); }
void __throw_overflow_error(const char* what) { Throw(what); }
void __throw_underflow_error(const char* what) { Throw(what); }
// A thread, mutex or condition variable the system refused. The library's own
// report would bring back the error classes above through std::system_error.
void __throw_system_error(int code) {
  LibraryError error("the system refused a thread or lock operation, error ");
  error.AppendNumber(static_cast<std::size_t>(code));
  throw error;
}

}  // namespace std
