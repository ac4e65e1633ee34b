// The Windows stub as Windows sees it: a GUI program carrying our icon and
// a manifest that asks for administrator rights and common controls 6.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "base/endian.h"
#include "support/scratch.h"

namespace {

struct Module {
  explicit Module(const std::string& path)
      : handle(::LoadLibraryExW(std::wstring(path.begin(), path.end()).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ~Module() {
    if (handle) ::FreeLibrary(handle);
  }
  HMODULE handle;
};

std::string ResourceText(HMODULE module, LPCWSTR name, LPCWSTR type) {
  HRSRC found = ::FindResourceW(module, name, type);
  if (!found) return {};
  HGLOBAL loaded = ::LoadResource(module, found);
  const char* data = static_cast<const char*>(::LockResource(loaded));
  return data ? std::string(data, ::SizeofResource(module, found)) : std::string();
}

TEST(StubResources, IconAndManifest) {
  Module stub(qvp::test::StubPath());
  ASSERT_TRUE(stub.handle) << qvp::test::StubPath();
  EXPECT_TRUE(::FindResourceW(stub.handle, L"MAINICON", MAKEINTRESOURCEW(14))) << "group icon MAINICON";
  const std::string manifest = ResourceText(stub.handle, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  EXPECT_NE(manifest.find("level=\"requireAdministrator\""), std::string::npos);
  EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls"), std::string::npos);
  EXPECT_NE(manifest.find("version=\"6.0.0.0\""), std::string::npos);
}

TEST(StubResources, GuiSubsystem) {
  const qvp::Buffer image = qvp::test::ReadWholeFile(qvp::test::StubPath());
  ASSERT_GT(image.size(), 0x200u);
  const std::uint32_t pe = qvp::LoadLE32(image.data() + 0x3C);
  ASSERT_LT(pe + 0x60u, image.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data() + pe), 4), std::string("PE\0\0", 4));
  // The subsystem field sits at the same place in 32- and 64-bit optional headers.
  EXPECT_EQ(qvp::LoadLE16(image.data() + pe + 24 + 68), IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

}  // namespace
