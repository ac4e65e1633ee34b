// The host backend's drive map: Windows paths below QVP_HOST_ROOT, found
// without regard to letter case, with code page 1252 names stored as UTF-8.
#include "platform/host/host_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/file.h"

namespace qvp::platform::host {
namespace {

TEST(HostPaths, DrivePathsLiveBelowTheRoot) {
  const std::string root = HostRoot();
  EXPECT_EQ(MapPath("C:\\Games\\Product\\a.txt"), root + "/C/Games/Product/a.txt");
  EXPECT_EQ(MapPath("d:/x"), root + "/D/x");
  EXPECT_EQ(MapPath("\\Windows"), root + "/C/Windows");
  EXPECT_EQ(MapPath("/usr/bin/env"), "/usr/bin/env") << "host paths pass unchanged";
  EXPECT_EQ(MapPath("rel\\x"), "./rel/x");
}

TEST(HostPaths, ExistingNamesMatchWithoutCase) {
  const std::string root = HostRoot();
  std::filesystem::create_directories(root + "/C/QvpCase/Sub Folder");
  std::ofstream(root + "/C/QvpCase/Sub Folder/Read Me.TXT") << "x";
  EXPECT_EQ(MapPath("c:\\qvpcase\\SUB FOLDER\\read me.txt"), root + "/C/QvpCase/Sub Folder/Read Me.TXT");
  EXPECT_EQ(MapPath("C:\\QVPCASE\\new\\File"), root + "/C/QvpCase/new/File");
  EXPECT_TRUE(FileExists("C:\\QVPCASE\\sub folder\\READ ME.txt"));

  // 8-bit names become UTF-8 on disk and are found again with other letter case.
  auto file = File::Open("C:\\QvpCase\\\xC9t\xE9.txt", FileAccess::ReadWrite, FileShare::Exclusive,
                         FileCreation::CreateAlways);
  ASSERT_TRUE(file);
  EXPECT_TRUE(std::filesystem::exists(root + "/C/QvpCase/\xC3\x89t\xC3\xA9.txt"));
  EXPECT_TRUE(FileExists("C:\\qvpcase\\\xE9T\xC9.TXT"));
  std::filesystem::remove_all(root + "/C/QvpCase");
}

}  // namespace
}  // namespace qvp::platform::host
