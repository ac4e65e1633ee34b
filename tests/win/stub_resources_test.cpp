// The Windows stub as Windows sees it: a GUI program carrying our icon and
// a manifest that asks for administrator rights and common controls 6.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "base/endian.h"
#include "engine/uninstaller.h"
#include "platform/win32/owners.h"
#include "support/scratch.h"
#include "support/setup_builder.h"

namespace {

using qvp::platform::win32::Module;

// The program's file loaded for its resources only.
Module LoadResources(const std::string& path) {
  // Mapped as data, the program's code isn't run and its imports aren't resolved, yet the resource
  // functions work on the handle.
  return Module(::LoadLibraryExW(std::wstring(path.begin(), path.end()).c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
}

// Gives an empty string when the resource is missing, so a search in the result simply fails. The
// length comes from the resource itself because binary ones hold zero bytes, and the copy doesn't
// depend on the module staying loaded.
std::string ResourceText(HMODULE module, LPCWSTR name, LPCWSTR type) {
  HRSRC found = ::FindResourceW(module, name, type);
  if (!found) return {};
  HGLOBAL loaded = ::LoadResource(module, found);
  const char* data = static_cast<const char*>(::LockResource(loaded));
  return data ? std::string(data, ::SizeofResource(module, found)) : std::string();
}

TEST(StubResources, IconAndManifest) {
  const Module stub = LoadResources(qvp::test::StubPath());
  ASSERT_TRUE(stub) << qvp::test::StubPath();
  EXPECT_TRUE(::FindResourceW(stub.Get(), L"MAINICON", MAKEINTRESOURCEW(14))) << "group icon MAINICON";
  // Type 24 is the manifest, and number 1 is the one Windows uses when it starts a program.
  const std::string manifest = ResourceText(stub.Get(), MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  EXPECT_NE(manifest.find("level=\"requireAdministrator\""), std::string::npos);
  EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls"), std::string::npos);
  EXPECT_NE(manifest.find("version=\"6.0.0.0\""), std::string::npos);
}

TEST(StubResources, GuiSubsystem) {
  const qvp::Buffer image = qvp::test::ReadWholeFile(qvp::test::StubPath());
  ASSERT_GT(image.size(), 0x200u);
  // The DOS header keeps the file offset of the PE signature at 0x3C; the size check above makes
  // this read valid.
  const std::uint32_t pe = qvp::LoadLE32(image.data() + 0x3C);
  // The furthest read below ends at 24 + 68 + 2 = 94 bytes past the signature, within 0x60 (96).
  // The 24 is the 4-byte signature plus the 20-byte file header.
  ASSERT_LT(pe + 0x60u, image.size());
  // The explicit length 4 keeps the two zero bytes, which would otherwise end the string.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data() + pe), 4), std::string("PE\0\0", 4));
  // The subsystem field sits at the same place in 32- and 64-bit optional headers.
  EXPECT_EQ(qvp::LoadLE16(image.data() + pe + 24 + 68), IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

}  // namespace

namespace {

// Works on a scratch copy, since the replacement is written into the file it is given.
TEST(UninstallerIcon, ReplacesIconOneAndItsGroup) {
  qvp::test::ScratchFile exe("icon", ".exe");
  qvp::test::WriteWholeFile(exe.Path(), qvp::test::ReadWholeFile(qvp::test::StubPath()));
  const qvp::Buffer icon = qvp::test::SmallIcon(0xFF10C040u);
  ASSERT_TRUE(qvp::engine::ReplaceUninstallerIcon(icon, exe.Path()));
  const Module module = LoadResources(exe.Path());
  ASSERT_TRUE(module);
  const std::string image = ResourceText(module.Get(), MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(3));
  // An icon file with one image has a 6-byte header and a 16-byte entry, so the image starts at
  // byte 22.
  EXPECT_EQ(image, std::string(icon.begin() + 22, icon.end())) << "icon 1 is the new image";
  const std::string group = ResourceText(module.Get(), L"MAINICON", MAKEINTRESOURCEW(14));
  // In a resource the entry is 14 bytes, not 16, as a 2-byte icon number replaces the 4-byte file
  // offset: 6 + 14 = 20.
  ASSERT_EQ(group.size(), 20u) << "one entry";
  EXPECT_EQ(qvp::LoadLE16(reinterpret_cast<const std::uint8_t*>(group.data()) + 4), 1);
  EXPECT_EQ(static_cast<std::uint8_t>(group[6]), 16) << "the new image's width";
  // The image's size is 8 bytes into the entry, at 6 + 8 = 14.
  EXPECT_EQ(qvp::LoadLE32(reinterpret_cast<const std::uint8_t*>(group.data()) + 14), icon.size() - 22);
  // The icon number, 12 bytes into the entry, must lead to the icon 1 read above.
  EXPECT_EQ(qvp::LoadLE16(reinterpret_cast<const std::uint8_t*>(group.data()) + 18), 1);
  // The program keeps its other resources.
  EXPECT_NE(
      ResourceText(module.Get(), MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)).find("requireAdministrator"),
      std::string::npos);
  EXPECT_FALSE(qvp::engine::ReplaceUninstallerIcon(qvp::Buffer{1, 2, 3}, exe.Path())) << "not an icon";
}

}  // namespace
