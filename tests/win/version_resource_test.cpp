// The version resource that qvpbuild writes into a setup, read back the way
// Windows reads it for the file's properties and the elevation prompt.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/system.h"
#include "support/child_process.h"
#include "support/scratch.h"

namespace {

// Each byte becomes one wide character with no code page applied, so only ASCII text comes through
// unchanged.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Loads a program's version block once and answers queries out of that copy. An empty data_ stands
// for a block that could not be read.
class VersionInfo {
 public:
  explicit VersionInfo(const std::string& path) {
    DWORD handle = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(Wide(path).c_str(), &handle);
    data_.resize(size);
    // A file without the resource (size 0) and a failed read both end with data_ empty, so Found()
    // needs one test for the two.
    if (size == 0 || !::GetFileVersionInfoW(Wide(path).c_str(), 0, size, data_.data())) data_.clear();
  }
  bool Found() const { return !data_.empty(); }
  std::wstring Text(const wchar_t* key) {
    void* value = nullptr;
    UINT length = 0;
    // The string table is addressed by language and code page in hex: 0409 is US English, 04B0 is
    // 1200, Unicode.
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
    // A missing key gives this marker and not an empty string, so a test can tell an absent text
    // from a blank one.
    if (!::VerQueryValueW(data_.data(), path.c_str(), &value, &length) || !value) return L"(none)";
    return std::wstring(static_cast<const wchar_t*>(value));
  }
  VS_FIXEDFILEINFO Fixed() {
    void* value = nullptr;
    UINT length = 0;
    VS_FIXEDFILEINFO fixed{};
    // The root block "\" holds the numeric versions. When the query fails or is too short, the
    // zeroed structure is returned and the signature check in the test fails.
    if (::VerQueryValueW(data_.data(), L"\\", &value, &length) && length >= sizeof fixed)
      std::memcpy(&fixed, value, sizeof fixed);
    return fixed;
  }

 private:
  std::vector<char> data_;
};

TEST(VersionResource, BuilderWritesTheProductsTexts) {
  ASSERT_FALSE(qvp::test::BuilderPath().empty()) << "run with --builder=PATH";
  const std::string folder = qvp::platform::TempFolder() + qvp::test::UniqueName("version") + "\\";
  qvp::test::MakeFolders(folder + "payload");
  qvp::test::WriteWholeFile(folder + "payload\\a.txt", qvp::test::TextBytes("alpha"));
  qvp::test::WriteWholeFile(folder + "setup.qvs",
                            qvp::test::TextBytes("name \"Demo Product\"\noutfile DemoSetup.exe\n"
                                                 "version 2.5.17-beta\npublisher \"Qvp Examples\"\n"
                                                 "file payload\\\n"));
  // The test creates no "none" folder, so the build takes no languages or layouts from there.
  const qvp::test::ChildResult built =
      qvp::test::RunChild({qvp::test::BuilderPath(), folder + "setup.qvs", "--stub", qvp::test::StubPath(),
                           "--languages", folder + "none", "--layouts", folder + "none"});
  ASSERT_EQ(built.ExitCode, 0) << built.Stderr;

  VersionInfo info(folder + "DemoSetup.exe");
  ASSERT_TRUE(info.Found());
  EXPECT_EQ(info.Text(L"ProductName"), L"Demo Product");
  EXPECT_EQ(info.Text(L"FileDescription"), L"Demo Product Setup");
  EXPECT_EQ(info.Text(L"ProductVersion"), L"2.5.17-beta");
  EXPECT_EQ(info.Text(L"FileVersion"), L"2.5.17-beta");
  EXPECT_EQ(info.Text(L"CompanyName"), L"Qvp Examples");
  EXPECT_EQ(info.Text(L"OriginalFilename"), L"DemoSetup.exe");
  EXPECT_EQ(info.Text(L"Reserved"), L"(none)") << "the stub's room is not left behind";
  const VS_FIXEDFILEINFO fixed = info.Fixed();
  EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
  // MAKELONG takes the low word first: 2.5 is major 2 in the high word and minor 5 in the low one,
  // 0x00020005.
  EXPECT_EQ(fixed.dwFileVersionMS, MAKELONG(5, 2));
  // The third part, 17, is the high word and the absent fourth part is 0, giving 0x00110000. The
  // "-beta" suffix shows only in the texts.
  EXPECT_EQ(fixed.dwFileVersionLS, MAKELONG(0, 17));
  EXPECT_EQ(fixed.dwProductVersionMS, fixed.dwFileVersionMS);

  // The setup still reads as a whole, archive included.
  const qvp::test::ChildResult checked =
      qvp::test::RunChild({qvp::test::BuilderPath(), "--check", folder + "DemoSetup.exe"});
  EXPECT_EQ(checked.ExitCode, 0) << checked.Stderr;
  qvp::test::RemoveTree(folder);
}

}  // namespace
