// Writing file groups to disk: subfolders, progress, large entries in
// chunks, and names that must never be written where they point.
#include "engine/extraction.h"

#include <gtest/gtest.h>

#ifndef _WIN32

#endif

#include <algorithm>
#include <filesystem>
#include <functional>

#include "archive/block_writer.h"
#include "archive/pak.h"
#include "base/errors.h"
#include "builder/setup_writer.h"
#include "engine/run_state.h"
#include "platform/file.h"
#include "support/engine_fixture.h"
#include "support/file_size_limit.h"
#include "support/restart_operations.h"

namespace qvp::engine {
namespace {

// Fixture for the tests below. Each builds a small archive, runs ExtractGroup on it and compares
// what is on disk with what the run kept: the uninstall log, the status lines, the questions asked
// and the failure flags.
class Extraction : public test::EngineFixture {
 protected:
  // An archive of the entries, opened for reading as the setup's archive.
  archive::TPak& Archive(const std::vector<test::SetupEntry>& entries) {
    const AnsiString path = root + "\\setup.dat";
    {
      // The writer lives in its own scope, so it is gone before the same file is opened for
      // reading below.
      archive::EntryArchiveWriter pak(path, true);
      for (const auto& e : entries) {
        // AddEntry hands out the index that WriteEntry needs, and the directory goes in last, once
        // every entry's content has been written.
        const int index = pak.AddEntry(e.Name, "", e.Group);
        pak.WriteEntry(index, e.Content.data(), e.Content.size());
      }
      // EXPECT and not ASSERT: an ASSERT returns without a value, which a function returning a
      // reference cannot do.
      EXPECT_TRUE(pak.WriteDirectory());
    }
    // The run owns the archive. The returned reference holds only until run.SetupArchive is set
    // again or cleared.
    run.SetupArchive = std::make_unique<archive::TPak>(path);
    return *run.SetupArchive.get();
  }

  // An archive at path holding source as the large entry "big.dat" of group 1;
  // the source is removed, so extraction can only read the archive.
  // size zero bytes with "middle" written halfway, without holding them in memory.
  static void WriteZerosMarkedInTheMiddle(const AnsiString& path, std::uint32_t size) {
    test::WriteZeroFile(path, size);
    auto file = platform::File::Open(path, platform::FileAccess::ReadWrite, platform::FileShare::Exclusive,
                                     platform::FileCreation::OpenExisting);
    // Seek takes a byte offset, so for 100 MiB the mark starts at 52428800. Tests that look for it
    // must seek to the same size / 2.
    ASSERT_TRUE(file && file->Seek(size / 2));
    ASSERT_EQ(file->Write("middle", 6), 6u);
  }

  // The entry is added with a source path and filled by WriteEntryFromFile; index 0 is right
  // because it is the only entry. A failed ASSERT leaves only this helper, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE to stop as well.
  void WriteLargeArchive(const AnsiString& source, const AnsiString& path) {
    {
      archive::EntryArchiveWriter pak(path, true);
      pak.AddEntry("big.dat", source, 1);
      ASSERT_TRUE(pak.WriteEntryFromFile(0));
      ASSERT_TRUE(pak.WriteDirectory());
    }
    platform::RemoveFile(source);
  }
};

TEST_F(Extraction, GroupWithSubfolders) {
  // The entry of group 2 stands between those of group 1, so extraction has to pick by group
  // number and cannot take a run of neighbours.
  archive::TPak& pak = Archive({{"readme.txt", 1, test::TextBytes("read me")},
                                {"other.txt", 2, test::TextBytes("not mine")},
                                {"data\\maps\\a.map", 1, Buffer(3000, 'm')},
                                {"empty.txt", 1, {}}});
  const auto refused = ExtractGroup(run, pak, InstallDir(), 1);
  EXPECT_TRUE(refused.empty());
  EXPECT_EQ(test::ReadWholeFile(InstallDir() + "\\readme.txt"), test::TextBytes("read me"));
  EXPECT_EQ(test::ReadWholeFile(InstallDir() + "\\data\\maps\\a.map"), Buffer(3000, 'm'));
  EXPECT_TRUE(platform::FileExists(InstallDir() + "\\empty.txt"));
  EXPECT_FALSE(platform::FileExists(InstallDir() + "\\other.txt"));
  // Files are logged in table order with $INSTDIR in place of the folder. Folders are logged with
  // their full path, a parent before what lies in it.
  EXPECT_EQ(run.UninstallList.Files,
            (std::vector<AnsiString>{"$INSTDIR\\readme.txt", "$INSTDIR\\data\\maps\\a.map",
                                     "$INSTDIR\\empty.txt"}));
  EXPECT_EQ(run.UninstallList.Folders, (std::vector<AnsiString>{InstallDir(), InstallDir() + "\\data\\",
                                                                InstallDir() + "\\data\\maps"}));
  // One line per file as it starts, then one with an empty name when the group is done.
  EXPECT_EQ(view.Statuses(),
            (std::vector<WideString>{u"Extracting readme.txt", u"Extracting data\\maps\\a.map",
                                     u"Extracting empty.txt", u"Extracting "}));
  const auto positions = view.Positions();
  ASSERT_EQ(positions.size(), 3u);
  // Only the difference counts, so the position the run starts from does not matter: three files
  // at 5, 6 and 7 would give 2.
  EXPECT_EQ(positions[2] - positions[0], 2u) << "one step per file";

  ExtractGroup(run, pak, InstallDir(), 9);  // no entries: only the status line
  EXPECT_EQ(view.Statuses().back(), u"Extracting ");
}

TEST_F(Extraction, HostileNamesAreRefused) {
  // One name for each way out of the target folder: climbing with "..", also behind a real
  // subfolder; a drive with and without a backslash; a rooted path, a network share, a leading
  // slash; a stream of a file; and parts that are empty or made of dots and spaces, which Windows
  // trims from the end of a name.
  const char* const hostile[] = {"..\\x.txt",       "sub\\..\\..\\x.txt",
                                 "C:\\x.txt",       "c:x.txt",
                                 "\\x.txt",         "\\\\server\\share\\x.txt",
                                 "/etc/x.txt",      "a.txt:stream",
                                 "sub\\. .\\x.txt", "sub\\\\x.txt",
                                 ".. \\x.txt"};
  std::vector<test::SetupEntry> entries;
  for (const char* name : hostile) entries.push_back({name, 1, test::TextBytes("evil")});
  entries.push_back({"good\\ok.txt", 1, test::TextBytes("fine")});
  archive::TPak& pak = Archive(entries);
  // The target lies two folders below InstallDir, so a name that climbed would land in a folder
  // the test can look into: "..\x.txt" would end up in InstallDir\deep.
  const AnsiString target = InstallDir() + "\\deep\\er";
  const auto refused = ExtractGroup(run, pak, target, 1);
  // A refused name does not end the group: all eleven come back in the result, and the good entry
  // listed after them is still written.
  EXPECT_EQ(refused.size(), std::size(hostile));
  EXPECT_EQ(channel.Lines().size(), std::size(hostile)) << "each refusal is reported";
  EXPECT_EQ(test::ReadWholeFile(target + "\\good\\ok.txt"), test::TextBytes("fine"));
  EXPECT_FALSE(platform::FileExists(InstallDir() + "\\deep\\x.txt"));
  EXPECT_FALSE(platform::FileExists(InstallDir() + "\\x.txt"));
  EXPECT_FALSE(platform::FileExists(root + "\\x.txt"));
  EXPECT_EQ(run.UninstallList.Files.size(), 1u);
  // The same names asked of EntryTargetPath directly, which gives no path for a refused one. For
  // an accepted one, as below, it adds no second backslash after the folder and turns slashes into
  // backslashes.
  for (const char* name : hostile) EXPECT_FALSE(EntryTargetPath("C:\\T", name)) << name;
  EXPECT_EQ(EntryTargetPath("C:\\T\\", "a/b.txt"), "C:\\T\\a\\b.txt");
}

TEST_F(Extraction, DamagedEntryIsAnErrorNotAnEmptyFile) {
  archive::TPak& pak = Archive({{"a.txt", 1, Buffer(5000, 'a')}});
  // A copy, because the archive that holds the entry is destroyed on the next line. The reference
  // pak must not be used after that either.
  const archive::TPakFile entry = *pak.Entry(0);
  run.SetupArchive = nullptr;
  Buffer bytes = test::ReadWholeFile(root + "\\setup.dat");
  // XOR with 1 flips the lowest bit, so the byte is sure to differ from the stored one whatever it
  // was.
  bytes[static_cast<std::size_t>(entry.Offset) + 3] ^= 1;
  test::WriteWholeFile(root + "\\setup.dat", bytes);
  archive::TPak damaged(root + "\\setup.dat");
  // Damage in the archive is thrown to the caller, unlike a failed write, which is put to the user
  // as a question.
  EXPECT_THROW(ExtractGroup(run, damaged, InstallDir(), 1), Error);
  EXPECT_FALSE(platform::FileExists(InstallDir() + "\\a.txt")) << "no empty or partial file is left";
}

TEST_F(Extraction, LargeEntryInChunks) {
  constexpr std::uint32_t kSize = 100u * 1024 * 1024;
  const AnsiString source = root + "\\big.src";
  ASSERT_NO_FATAL_FAILURE(WriteZerosMarkedInTheMiddle(source, kSize));
  const AnsiString path = root + "\\large.dat";
  ASSERT_NO_FATAL_FAILURE(WriteLargeArchive(source, path));
  archive::TPak pak(path);
  ExtractGroup(run, pak, InstallDir(), 1);
  // The size line is shown before each 25 MB step, with the amount already written. 100 MB
  // therefore gives four of them, at 0, 25, 50 and 75, and none that says 100.
  EXPECT_EQ(view.Statuses(), (std::vector<WideString>{
                                 u"Extracting big.dat",
                                 u"Extracting big.dat - 0.00 Bytes / 100.00 MB",
                                 u"Extracting big.dat - 25.00 MB / 100.00 MB",
                                 u"Extracting big.dat - 50.00 MB / 100.00 MB",
                                 u"Extracting big.dat - 75.00 MB / 100.00 MB",
                                 u"Extracting ",
                             }));
  auto file = platform::File::Open(InstallDir() + "\\big.dat", platform::FileAccess::Read,
                                   platform::FileShare::Shared, platform::FileCreation::OpenExisting);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->Length(), kSize);
  char middle[6] = {};
  // The mark sits at 50 MB, where the third step begins, so a step written twice or at the wrong
  // offset would move it.
  ASSERT_TRUE(file->Seek(kSize / 2));
  file->Read(middle, 6);
  EXPECT_EQ(std::string(middle, 6), "middle");
}

// A large entry carries the CRC of its bytes: a flipped byte is refused as it
// is copied out, with nothing left installed; a setup that stored CRC 0 for
// it (as older ones did) still installs it unchecked.
TEST_F(Extraction, LargeEntryIsCheckedByItsCrc) {
  constexpr std::uint32_t kSize = archive::LargeEntryLimit + 3;
  const AnsiString source = root + "\\big.src";
  test::WriteZeroFile(source, kSize);
  const AnsiString path = root + "\\large.dat";
  ASSERT_NO_FATAL_FAILURE(WriteLargeArchive(source, path));
  std::int64_t middleAt = 0;
  {
    archive::TPak pak(path);
    // CRC 0 means unchecked, so with a zero here the flipped byte below would pass and the test
    // would show nothing.
    ASSERT_NE(pak.Entry(0)->CRC, 0u);
    // The large entry is stored byte for byte, so half its size past Offset is also the middle of
    // the installed file.
    middleAt = pak.Entry(0)->Offset + kSize / 2;
  }
  // Overwrites bytes in place and leaves the length alone. It opens the file for itself only, so
  // no TPak may have the archive open when it is called.
  const auto patch = [&](std::int64_t at, const void* bytes, std::size_t n) {
    auto file = platform::File::Open(path, platform::FileAccess::ReadWrite, platform::FileShare::Exclusive,
                                     platform::FileCreation::OpenExisting);
    ASSERT_TRUE(file && file->Seek(at));
    ASSERT_EQ(file->Write(bytes, n), n);
  };
  const AnsiString target = InstallDir() + "\\big.dat";

  const std::uint8_t flipped = 1;
  // The source is all zeros, so writing a 1 is a real change.
  patch(middleAt, &flipped, 1);
  {
    archive::TPak pak(path);
    EXPECT_FALSE(pak.VerifyEntry(0)) << "start-up checks a large entry's CRC like any other";
    EXPECT_THROW(ExtractGroup(run, pak, InstallDir(), 1), Error);
  }
  EXPECT_FALSE(platform::FileExists(target)) << "nothing of the damaged entry is left";
  EXPECT_TRUE(run.UninstallList.Files.empty());

  // A setup that kept no CRC for its large entry, as older ones did, installs it unchecked.
  {
    archive::EntryArchiveWriter pak(path, true);
    pak.AddEntry("big.dat", "", 1);
    // Filled by hand, and the CRC is left at its default. Stored is as long as OrigSize, so the
    // content counts as not packed.
    archive::PackedEntry unchecked;
    unchecked.OrigSize = kSize;
    unchecked.Stored.assign(kSize, 0);
    // The same byte that made the run fail above; here there is no CRC to hold it against.
    unchecked.Stored[kSize / 2] = flipped;
    ASSERT_TRUE(pak.WritePackedEntry(0, unchecked));
    ASSERT_TRUE(pak.WriteDirectory());
  }
  {
    archive::TPak pak(path);
    EXPECT_TRUE(ExtractGroup(run, pak, InstallDir(), 1).empty());
  }
  // Just one line in the log, so the run that threw has added nothing to it.
  EXPECT_EQ(run.UninstallList.Files, (std::vector<AnsiString>{"$INSTDIR\\big.dat"}));
  auto file = platform::File::Open(target, platform::FileAccess::Read, platform::FileShare::Shared,
                                   platform::FileCreation::OpenExisting);
  ASSERT_TRUE(file && file->Seek(kSize / 2));
  std::uint8_t middle = 0;
  ASSERT_EQ(file->Read(&middle, 1), 1u);
  EXPECT_EQ(file->Length(), kSize);
  EXPECT_EQ(middle, flipped) << "installed as stored, unchecked";
}

// A large entry in blocks (as qvpbuild writes it now) streams out block by
// block with its progress shown, and a damaged block in its middle is refused
// at start-up and as it is written, leaving no file.
TEST_F(Extraction, LargeEntryInBlocksStreamsAndIsChecked) {
  constexpr std::uint32_t kSize = archive::LargeEntryLimit + 3;
  const AnsiString source = root + "\\big.src";
  ASSERT_NO_FATAL_FAILURE(WriteZerosMarkedInTheMiddle(source, kSize));
  const AnsiString path = root + "\\blocks.dat";
  // The archive is appended to a file that must already be there, so a few bytes stand in front of
  // it as the program would.
  test::WriteWholeFile(path, test::TextBytes("stub"));
  builder::ArchiveSettings settings;
  settings.Method = archive::Compression::Zlib;
  // small.txt gives its content in memory, big.dat only the path of a file to read. The small one
  // comes first so that the failed run below has something whole to write before the damage.
  builder::AppendSetupArchive(
      test::NativePath(path),
      {{"small.txt", 1, test::TextBytes("small"), {}}, {"big.dat", 1, {}, test::NativePath(source)}}, 2,
      settings);
  platform::RemoveFile(source);
  std::uint64_t middleBlockAt = 0;
  {
    archive::TPak pak(path);
    ASSERT_TRUE(pak.UsesBlocks());
    // The size is no multiple of the block size, so big.dat alone needs one block more than the
    // rounded-down quotient.
    EXPECT_GT(pak.Blocks().size(), kSize / archive::kDefaultZlibBlockSize);
    EXPECT_TRUE(pak.VerifyEntry(1));
    ExtractGroup(run, pak, InstallDir(), 1);
    const auto& statuses = view.Statuses();
    EXPECT_EQ(std::count_if(statuses.begin(), statuses.end(),
                            [](const WideString& s) { return s.find(u" / 70.00 MB") != WideString::npos; }),
              3);
    // small.txt takes up next to nothing at the front, so the middle block belongs to big.dat.
    // Half its stored size further on is well inside its packed data.
    const archive::TPakBlock& middle = pak.Blocks()[pak.Blocks().size() / 2];
    middleBlockAt = middle.Offset + middle.StoredSize / 2;
  }
  const AnsiString target = InstallDir() + "\\big.dat";
  {
    auto file = platform::File::Open(target, platform::FileAccess::Read, platform::FileShare::Shared,
                                     platform::FileCreation::OpenExisting);
    ASSERT_TRUE(file && file->Seek(kSize / 2));
    char middle[6] = {};
    ASSERT_EQ(file->Read(middle, 6), 6u);
    EXPECT_EQ(std::string(middle, 6), "middle");
    EXPECT_EQ(file->Length(), kSize);
  }
  // The file and the log of the good run are cleared, so what is found after the damaged run can
  // only come from that run.
  platform::RemoveFile(target);
  run.UninstallList.Files.clear();

  Buffer bytes = test::ReadWholeFile(path);
  bytes[static_cast<std::size_t>(middleBlockAt)] ^= 0x20;
  test::WriteWholeFile(path, bytes);
  archive::TPak pak(path);
  EXPECT_FALSE(pak.VerifyEntry(1)) << "start-up checks every block of a large entry";
  EXPECT_THROW(ExtractGroup(run, pak, InstallDir(), 1), Error);
  EXPECT_FALSE(platform::FileExists(target)) << "nothing of the damaged entry is left";
  // small.txt comes before the damage, so it is written and stays logged. Only the entry that
  // failed is missing.
  EXPECT_EQ(run.UninstallList.Files, (std::vector<AnsiString>{"$INSTDIR\\small.txt"}));
}

#ifndef _WIN32
using test::FileSizeLimit;
#endif

// A file that cannot be written is never passed over: the user is asked with
// its name and the system's reason; Retry writes it once the cause is gone,
// Cancel fails the run with no file, partial or otherwise, and nothing logged.
TEST_F(Extraction, UnwritableFileAsksRetryOrCancel) {
  constexpr std::uint32_t kSmall = 64 * 1024;
  constexpr std::uint32_t kLarge = archive::LargeEntryLimit;
  const AnsiString source = root + "\\big.src";
  test::WriteZeroFile(source, kLarge);
  const Buffer small = test::NoiseBytes(kSmall, 7);
  const AnsiString archivePath = root + "\\setup.dat";
  {
    archive::EntryArchiveWriter writer(archivePath, true);
    // Both groups have the same three entries in the same order. Only the target differs: 64 KiB
    // from memory in group 1, a large entry read from a file in group 2.
    for (std::uint16_t group : {1, 2}) {
      const int first = writer.AddEntry("first.txt", "", group);
      // The temporary buffer lives until the end of the whole expression, so its data() stays
      // valid during the call. The 5 is the length of "first".
      ASSERT_TRUE(writer.WriteEntry(first, test::TextBytes("first").data(), 5));
      const int target = writer.AddEntry("target.dat", group == 2 ? source : AnsiString(), group);
      ASSERT_TRUE(group == 2 ? writer.WriteEntryFromFile(target)
                             : writer.WriteEntry(target, small.data(), small.size()));
      const int last = writer.AddEntry("last.txt", "", group);
      ASSERT_TRUE(writer.WriteEntry(last, test::TextBytes("last").data(), 4));
    }
    ASSERT_TRUE(writer.WriteDirectory());
  }
  platform::RemoveFile(source);
  archive::TPak pak(archivePath);
  const AnsiString target = InstallDir() + "\\target.dat";

#ifndef _WIN32
  // Declared before the blockers, whose lambdas hold it by reference.
  FileSizeLimit limit;
#endif
  struct Blocker {
    const char* what;
    // Gets the size of the target so that a limit can be set at half of it: 32768 for the small
    // entry, far above the five bytes of first.txt, which must still be written.
    std::function<void(std::uint32_t size)> block;
    std::function<void()> unblock;
  };
  std::vector<Blocker> blockers = {
      {"a folder in the file's place", [&](std::uint32_t) { test::MakeFolders(target); },
       [&] { std::filesystem::remove(test::NativePath(target)); }},
  };
#ifndef _WIN32
  blockers.push_back({"a write cut short half-way", [&](std::uint32_t size) { limit.Set(size / 2); },
                      [&] { limit.Lift(); }});
#endif

  for (const std::uint16_t group : {1, 2}) {
    const std::uint32_t size = group == 1 ? kSmall : kLarge;
    for (const Blocker& blocker : blockers) {
      SCOPED_TRACE(std::string(group == 1 ? "small entry, " : "large entry, ") + blocker.what);
      std::vector<AnsiString> questions;
      // The run is shared by all passes, so files, log, flag and questions from the last pass have
      // to go before each extraction.
      const auto reset = [&] {
        test::RemoveTree(InstallDir());
        run.UninstallList.Clear();
        run.SetupFailed = false;
        questions.clear();
      };

      reset();
      // The finish lines are not cleared by reset, so the checks compare with the count taken
      // here.
      std::size_t finishes = view.Finishes().size();
      blocker.block(size);
      channel.Retry = [&](const AnsiString& text, const AnsiString& caption) {
        questions.push_back(caption + "|" + text);
        return false;
      };
      ExtractGroup(run, pak, InstallDir(), group);
      // The blocker is taken away before the checks, so what is then found at the target can only
      // be what extraction left.
      blocker.unblock();
      EXPECT_TRUE(run.SetupFailed);
      ASSERT_EQ(questions.size(), 1u);
      // Only the beginning is compared, since the reason that follows is the system's own text and
      // differs between systems and blockers.
      const AnsiString asked = "Error|Unable to write file:\r" + target + "\r\r";
      EXPECT_EQ(questions[0].substr(0, asked.size()), asked);
      EXPECT_GT(questions[0].size(), asked.size()) << "the system's reason follows the name";
      EXPECT_FALSE(platform::FileExists(target)) << "no partial file is left";
      EXPECT_FALSE(platform::FileExists(InstallDir() + "\\last.txt")) << "the rest of the group is left";
      EXPECT_EQ(run.UninstallList.Files, (std::vector<AnsiString>{"$INSTDIR\\first.txt"}));
      EXPECT_EQ(view.Finishes().size(), finishes + 1);
      EXPECT_EQ(view.Finishes().back(), u"Setup failed.");

      // Retry while the cause is still there asks again; once it is gone the file is written.
      reset();
      finishes = view.Finishes().size();
      blocker.block(size);
      channel.Retry = [&](const AnsiString& text, const AnsiString& caption) {
        questions.push_back(caption + "|" + text);
        // The first Retry meets the cause again and leads to a second question. The cause goes
        // away while that one is open, so the third attempt succeeds and exactly two questions
        // were asked.
        if (questions.size() == 2) blocker.unblock();
        return questions.size() <= 3;  // a cause that stays must not loop the test forever
      };
      ExtractGroup(run, pak, InstallDir(), group);
      EXPECT_FALSE(run.SetupFailed);
      EXPECT_EQ(questions.size(), 2u);
      auto file = platform::File::Open(target, platform::FileAccess::Read, platform::FileShare::Shared,
                                       platform::FileCreation::OpenExisting);
      ASSERT_TRUE(file);
      EXPECT_EQ(file->Length(), size);
      file.reset();
      if (group == 1) {
        EXPECT_EQ(test::ReadWholeFile(target), small);
      }
      EXPECT_TRUE(platform::FileExists(InstallDir() + "\\last.txt"));
      // The target was tried three times but is logged once, in its place between the other two.
      EXPECT_EQ(
          run.UninstallList.Files,
          (std::vector<AnsiString>{"$INSTDIR\\first.txt", "$INSTDIR\\target.dat", "$INSTDIR\\last.txt"}));
      EXPECT_EQ(view.Finishes().size(), finishes);
    }
  }
}

// A file another program holds open is never written over in place: the new
// content goes into a new file beside it, which the system puts in its place
// at the restart. With nobody there that happens at once; a person first gets
// Retry/Cancel as for any file, and is offered the restart once Retry has not
// helped. The file is logged for the uninstaller either way; the one in use
// keeps its content until then.
TEST_F(Extraction, FileInUseIsReplacedAtRestart) {
  const Buffer ours = test::NoiseBytes(40000, 3);
  archive::TPak& pak = Archive({{"first.txt", 1, test::TextBytes("first")},
                                {"held.dat", 1, ours},
                                {"last.txt", 1, test::TextBytes("last")}});
  const AnsiString held = InstallDir() + "\\held.dat";
  // One course of questions and answers, and how the run must end after it.
  struct Case {
    const char* what;
    bool person;
    std::vector<bool> retryAnswers;  // Retry (true) or Cancel, in turn
    bool okAnswer;                   // to "replace it at the restart?"
    std::vector<AnsiString> ways;    // the questions, in order
    bool replaced;                   // false: the run fails
  };
  const Case cases[] = {
      {"unattended: at once, nothing asked", false, {}, true, {}, true},
      {"a person: Retry, still in use, OK", true, {true}, true, {"retry", "okcancel"}, true},
      {"a person: Retry, still in use, not now, then Cancel",
       true,
       {true, false},
       false,
       {"retry", "okcancel", "retry"},
       false},
      {"a person: Cancel at once", true, {false}, true, {"retry"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::RemoveTree(InstallDir());
    run.UninstallList.Clear();
    run.SetupFailed = false;
    run.RestartNeeded = false;
    channel.Clear();
    channel.Person = c.person;
    channel.OkAnswer = c.okAnswer;
    std::size_t asked = 0;
    channel.Retry = [&](const AnsiString&, const AnsiString&) {
      // The index moves on only while answers are left. A question beyond the list counts as
      // Cancel, so an unexpected one ends the run and shows up in the comparison of Ways instead
      // of looping.
      return asked < c.retryAnswers.size() && c.retryAnswers[asked++];
    };
    test::MakeFolders(InstallDir());
    test::WriteWholeFile(held, test::TextBytes("theirs"));
    {
      // Held open for the whole extraction and let go at the end of the scope, so the checks can
      // read the file.
      auto holder =
          platform::File::Open(held, platform::FileAccess::ReadWrite, platform::FileShare::Exclusive,
                               platform::FileCreation::OpenExisting);
      ASSERT_TRUE(holder);
      ExtractGroup(run, pak, InstallDir(), 1);
    }
    const std::vector<test::RestartOperation> pending = test::RestartOperationsBelow(InstallDir());
    // The list is read first and the operations are then dropped at once, before a failing ASSERT
    // could leave the test with them still registered in the system.
    test::ForgetRestartOperationsBelow(InstallDir());
    EXPECT_EQ(channel.Ways(), c.ways);
    if (!c.ways.empty()) {
      const AnsiString first = "Unable to write file:\r" + held + "\r\r";
      EXPECT_EQ(channel.Messages()[0].Text.substr(0, first.size()), first) << "the question as before";
    }
    EXPECT_EQ(test::ReadWholeFile(held), test::TextBytes("theirs")) << "the file in use is left as it is";
    std::vector<AnsiString> waiting;
    for (const platform::FolderEntry& entry : platform::ListFolder(InstallDir()))
      if (entry.Name.rfind("~qvp", 0) == 0) waiting.push_back(InstallDir() + "\\" + entry.Name);
    EXPECT_EQ(run.SetupFailed.load(), !c.replaced);
    EXPECT_EQ(run.RestartNeeded.load(), c.replaced);
    if (!c.replaced) {
      EXPECT_TRUE(waiting.empty()) << "nothing waits for a restart";
      EXPECT_TRUE(pending.empty());
      EXPECT_EQ(run.UninstallList.Files, (std::vector<AnsiString>{"$INSTDIR\\first.txt"}));
      continue;
    }
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(test::ReadWholeFile(waiting[0]), ours);
    // The pair reads from, to: the waiting file is to be moved over the one in use.
    EXPECT_EQ(pending, (std::vector<test::RestartOperation>{{waiting[0], held}}));
    // The 1 skips the backslash between the folder and the name.
    const AnsiString waitingName = waiting[0].substr(InstallDir().size() + 1);
    // Both names are logged, the final one first and the waiting one right after it, because until
    // the restart the new content exists only under the second.
    EXPECT_EQ(run.UninstallList.Files,
              (std::vector<AnsiString>{"$INSTDIR\\first.txt", "$INSTDIR\\held.dat",
                                       "$INSTDIR\\" + waitingName, "$INSTDIR\\last.txt"}));
    EXPECT_EQ(test::ReadWholeFile(InstallDir() + "\\last.txt"), test::TextBytes("last")) << "the run goes on";
  }
}

// Only a file in use waits for the restart: any other cause of a failed
// write still fails an unattended run, with nothing left to wait.
TEST_F(Extraction, OtherFailuresAreNotPutOffToTheRestart) {
  archive::TPak& pak = Archive({{"target.dat", 1, test::TextBytes("ours")}});
  const AnsiString target = InstallDir() + "\\target.dat";
  // With nobody there to answer, the failed write ends the run directly.
  channel.Person = false;
  test::MakeFolders(target);  // a folder in the file's place
  ExtractGroup(run, pak, InstallDir(), 1);
  const std::vector<test::RestartOperation> pending = test::RestartOperationsBelow(InstallDir());
  test::ForgetRestartOperationsBelow(InstallDir());
  EXPECT_TRUE(run.SetupFailed);
  EXPECT_FALSE(run.RestartNeeded);
  EXPECT_TRUE(pending.empty());
  // The one item listed is the folder that blocks the name.
  EXPECT_EQ(platform::ListFolder(InstallDir()).size(), 1u) << "no file waits beside it";
}

}  // namespace
}  // namespace qvp::engine
