// Writing file groups to disk: subfolders, progress, large entries in
// chunks, and names that must never be written where they point.
#include "engine/extraction.h"

#include <gtest/gtest.h>

#include "archive/pak.h"
#include "base/errors.h"
#include "platform/file.h"
#include "support/engine_fixture.h"

namespace qvp::engine {
namespace {

class Extraction : public test::EngineFixture {
 protected:
  // An archive of the entries, opened for reading as the setup's archive.
  archive::TPak& Archive(const std::vector<test::SetupEntry>& entries) {
    const AnsiString path = root + "\\setup.dat";
    {
      archive::TPak pak(path, false, true);
      for (const auto& e : entries) {
        const int index = pak.AddEntry(e.Name, "", e.Group);
        pak.WriteEntry(index, e.Content.data(), e.Content.size());
      }
      EXPECT_TRUE(pak.WriteDirectory());
    }
    archive::SetSetupArchive(std::make_unique<archive::TPak>(path, false, false));
    return *archive::SetupArchive();
  }
};

TEST_F(Extraction, GroupWithSubfolders) {
  archive::TPak& pak = Archive({{"readme.txt", 1, test::TextBytes("read me")},
                                {"other.txt", 2, test::TextBytes("not mine")},
                                {"data\\maps\\a.map", 1, Buffer(3000, 'm')},
                                {"empty.txt", 1, {}}});
  const auto refused = ExtractGroup(pak, InstallDir(), 1);
  EXPECT_TRUE(refused.empty());
  EXPECT_EQ(test::ReadWholeFile(InstallDir() + "\\readme.txt"), test::TextBytes("read me"));
  EXPECT_EQ(test::ReadWholeFile(InstallDir() + "\\data\\maps\\a.map"), Buffer(3000, 'm'));
  EXPECT_TRUE(platform::FileExists(InstallDir() + "\\empty.txt"));
  EXPECT_FALSE(platform::FileExists(InstallDir() + "\\other.txt"));
  EXPECT_EQ(uninstall::UninstallList().Files,
            (std::vector<AnsiString>{"$INSTDIR\\readme.txt", "$INSTDIR\\data\\maps\\a.map", "$INSTDIR\\empty.txt"}));
  EXPECT_EQ(uninstall::UninstallList().Folders,
            (std::vector<AnsiString>{InstallDir(), InstallDir() + "\\data\\", InstallDir() + "\\data\\maps"}));
  EXPECT_EQ(view.Statuses(), (std::vector<WideString>{u"Extracting readme.txt", u"Extracting data\\maps\\a.map",
                                                      u"Extracting empty.txt", u"Extracting "}));
  const auto positions = view.Positions();
  ASSERT_EQ(positions.size(), 3u);
  EXPECT_EQ(positions[2] - positions[0], 2u) << "one step per file";

  ExtractGroup(pak, InstallDir(), 9);  // no entries: only the status line
  EXPECT_EQ(view.Statuses().back(), u"Extracting ");
}

TEST_F(Extraction, HostileNamesAreRefused) {
  const char* const hostile[] = {"..\\x.txt",  "sub\\..\\..\\x.txt", "C:\\x.txt", "c:x.txt",     "\\x.txt",
                                 "\\\\server\\share\\x.txt", "/etc/x.txt", "a.txt:stream", "sub\\. .\\x.txt",
                                 "sub\\\\x.txt", ".. \\x.txt"};
  std::vector<test::SetupEntry> entries;
  for (const char* name : hostile) entries.push_back({name, 1, test::TextBytes("evil")});
  entries.push_back({"good\\ok.txt", 1, test::TextBytes("fine")});
  archive::TPak& pak = Archive(entries);
  const AnsiString target = InstallDir() + "\\deep\\er";
  const auto refused = ExtractGroup(pak, target, 1);
  EXPECT_EQ(refused.size(), std::size(hostile));
  EXPECT_EQ(boxes.size(), std::size(hostile)) << "each refusal is reported";
  EXPECT_EQ(test::ReadWholeFile(target + "\\good\\ok.txt"), test::TextBytes("fine"));
  EXPECT_FALSE(platform::FileExists(InstallDir() + "\\deep\\x.txt"));
  EXPECT_FALSE(platform::FileExists(InstallDir() + "\\x.txt"));
  EXPECT_FALSE(platform::FileExists(root + "\\x.txt"));
  EXPECT_EQ(uninstall::UninstallList().Files.size(), 1u);
  for (const char* name : hostile) EXPECT_FALSE(EntryTargetPath("C:\\T", name)) << name;
  EXPECT_EQ(EntryTargetPath("C:\\T\\", "a/b.txt"), "C:\\T\\a\\b.txt");
}

TEST_F(Extraction, DamagedEntryIsAnErrorNotAnEmptyFile) {
  archive::TPak& pak = Archive({{"a.txt", 1, Buffer(5000, 'a')}});
  const archive::TPakFile entry = *pak.Entry(0);
  archive::SetSetupArchive(nullptr);
  Buffer bytes = test::ReadWholeFile(root + "\\setup.dat");
  bytes[static_cast<std::size_t>(entry.Offset) + 3] ^= 1;
  test::WriteWholeFile(root + "\\setup.dat", bytes);
  archive::TPak damaged(root + "\\setup.dat", false, false);
  EXPECT_THROW(ExtractGroup(damaged, InstallDir(), 1), Error);
  EXPECT_FALSE(platform::FileExists(InstallDir() + "\\a.txt")) << "no empty or partial file is left";
}

TEST_F(Extraction, LargeEntryInChunks) {
  constexpr std::uint32_t kSize = 100u * 1024 * 1024;
  const AnsiString source = root + "\\big.src";
  test::WriteZeroFile(source, kSize);
  {
    auto file = platform::File::Open(source, platform::FileAccess::ReadWrite, platform::FileShare::Exclusive,
                                     platform::FileCreation::OpenExisting);
    ASSERT_TRUE(file && file->Seek(kSize / 2));
    ASSERT_EQ(file->Write("middle", 6), 6u);
  }
  const AnsiString path = root + "\\large.dat";
  {
    archive::TPak pak(path, false, true);
    pak.AddEntry("big.dat", source, 1);
    ASSERT_TRUE(pak.WriteEntryFromFile(0));
    ASSERT_TRUE(pak.WriteDirectory());
  }
  platform::RemoveFile(source);
  archive::TPak pak(path, false, false);
  ExtractGroup(pak, InstallDir(), 1);
  EXPECT_EQ(view.Statuses(), (std::vector<WideString>{
                                 u"Extracting big.dat",
                                 u"Extracting big.dat - 0.00 Bytes / 100.00 MB",
                                 u"Extracting big.dat - 25.00 MB / 100.00 MB",
                                 u"Extracting big.dat - 50.00 MB / 100.00 MB",
                                 u"Extracting big.dat - 75.00 MB / 100.00 MB",
                                 u"Extracting ",
                             }));
  auto file = platform::File::Open(InstallDir() + "\\big.dat", platform::FileAccess::Read, platform::FileShare::Shared,
                                   platform::FileCreation::OpenExisting);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->Length(), kSize);
  char middle[6] = {};
  ASSERT_TRUE(file->Seek(kSize / 2));
  file->Read(middle, 6);
  EXPECT_EQ(std::string(middle, 6), "middle");
}

}  // namespace
}  // namespace qvp::engine
