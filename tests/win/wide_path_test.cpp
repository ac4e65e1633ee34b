// Paths for the file functions: a full path too long for the plain form gets
// the \\?\ form, normalised first because that form is taken as it stands.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32/wide.h"

namespace {

using qvp::platform::win32::ToWidePath;

TEST(WidePath, OnlyFullPathsTooLongForThePlainFormChange) {
  const std::string a(150, 'a'), b(150, 'b');
  const std::wstring wa(a.begin(), a.end()), wb(b.begin(), b.end());
  const struct {
    const char* what;
    std::string path;
    std::wstring expected;
  } cases[] = {
      {"short", "C:\\Games\\Demo\\readme.txt", L"C:\\Games\\Demo\\readme.txt"},
      {"one short of CreateDirectory's limit", "C:\\" + std::string(244, 'x'),
       L"C:\\" + std::wstring(244, L'x')},
      {"at CreateDirectory's limit", "C:\\" + std::string(245, 'x'),
       L"\\\\?\\C:\\" + std::wstring(245, L'x')},
      {"long, normalised", "C:\\" + a + "/skip\\..\\.\\" + b, L"\\\\?\\C:\\" + wa + L"\\" + wb},
      {"long network path", "\\\\server\\share\\" + a + "\\" + b,
       L"\\\\?\\UNC\\server\\share\\" + wa + L"\\" + wb},
      {"already in the long form", "\\\\?\\C:\\" + a + "\\" + b, L"\\\\?\\C:\\" + wa + L"\\" + wb},
  };
  for (const auto& c : cases) EXPECT_EQ(ToWidePath(c.path), c.expected) << c.what;
}

}  // namespace
