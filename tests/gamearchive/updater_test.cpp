// The updater on archives made by the tests: what it adds, replaces and
// skips, the trailer it writes, and that a refused or failed update leaves
// the archive byte for byte as it was.
#include <gtest/gtest.h>

#include <filesystem>

#include "archive/block_writer.h"
#include "archive/pak.h"
#include "base/endian.h"
#include "gamearchive/game_archive_fixture.h"
#include "gamearchive/pak_system.h"
#include "gamearchive/restore_seal.h"
#include "platform/attributes.h"
#include "platform/file.h"
#include "platform/system.h"
#include "support/recording_channel.h"
#include "support/scratch.h"

namespace qvp::gamearchive {
namespace {

class Updater : public ::testing::Test {
 protected:
  void SetUp() override {
    one = test::FileEntry("Data\\One.txt", test::TextBytes("first file"));
    two = test::FileEntry("Data\\Two.bin", test::NoiseBytes(700, 2));
  }
  void TearDown() override {
    platform::RemoveFile(SideFilePath(path()));
    BreakSeal(platform::RegRoot::LocalMachine, path());
    platform::ClearReadOnly(path());
  }

  const AnsiString& path() const { return scratch.Path(); }
  void Write(const Buffer& bytes) {
    test::WriteWholeFile(path(), bytes);
    original = bytes;
  }
  Buffer Bytes() const { return test::ReadWholeFile(path()); }
  test::ParsedArchive Parsed() const { return test::ParseGameArchive(Bytes()); }

  // One update: open, cut, patch each (name, content), save.
  void Update(const std::vector<std::pair<AnsiString, Buffer>>& files) {
    // PatchEntry writes where the table stood, so the table has to be cut first and written again
    // behind the new bodies.
    system.OpenArchive(path());
    system.CutTable();
    for (const auto& [name, content] : files)
      system.PatchEntry(name, static_cast<std::uint32_t>(content.size()), content);
    ASSERT_TRUE(system.SaveTable());
    // With the table saved the update stays; without SaveTable the same call puts the old archive
    // back.
    system.FreeEntries();
  }
  // What ending the update said; empty when it went on.
  AnsiString EndOf(const std::function<void()>& step) {
    // Only ArchiveEnded is turned into text. Other exceptions pass on and fail the test, so they
    // cannot be taken for a refusal.
    try {
      step();
    } catch (const ArchiveEnded& e) {
      return e.what();
    }
    return {};
  }

  test::ScratchFile scratch{"game", ".pak"};
  test::FixtureEntry one;
  test::FixtureEntry two;
  Buffer original;
  TPakSystem system;
};

TEST_F(Updater, AddsEntriesBehindTheBodyAndWritesTheCurrentTrailer) {
  Write(test::MakeGameArchive({one, two}));
  // The archive has no trailer, so opening it finds no password to put in place of this one, and
  // SaveTable writes it into the new trailer.
  system.Password = "carried";
  system.HasPassword = true;
  const Buffer three = test::TextBytes("third file, new");
  Update({{"Data\\Three.txt", three}});
  const test::ParsedArchive a = Parsed();
  ASSERT_TRUE(a.Valid);
  ASSERT_EQ(a.Entries.size(), 3u);
  EXPECT_EQ(a.Entries[2].Name, "Data\\Three.txt");
  EXPECT_EQ(a.Entries[2].Offset, one.Stored.size() + two.Stored.size()) << "written where the table was";
  EXPECT_EQ(a.Entries[2].Kind, kCompressedEntry);
  EXPECT_EQ(a.Entries[2].Date & 0xFFFF, 0u) << "today at midnight";
  EXPECT_EQ(test::UnpackEntry(Bytes(), a.Entries[2]), three);
  EXPECT_TRUE(a.HasTrailer);
  EXPECT_EQ(a.Password, "carried") << "no trailer: the password held is written";
  EXPECT_GE(a.Key1, 2);
  EXPECT_LE(a.Key1, 6);
  EXPECT_GE(a.Key2, 2);
  EXPECT_LE(a.Key2, 6);
  EXPECT_FALSE(platform::FileExists(SideFilePath(path())));
}

TEST_F(Updater, LegacyTrailerIsReadAndWrittenBackInTheCurrentForm) {
  Write(test::MakeGameArchive({one}, test::LegacyTrailer("Legacy123")));
  // Goes through the steps by hand instead of calling Update, because the password is checked and
  // the official flag set between opening and saving.
  system.OpenArchive(path());
  EXPECT_TRUE(system.HasPassword);
  EXPECT_EQ(system.Password, "Legacy123");
  system.Official = true;
  system.CutTable();
  ASSERT_TRUE(system.SaveTable());
  system.FreeEntries();
  const test::ParsedArchive a = Parsed();
  EXPECT_TRUE(a.HasTrailer);
  EXPECT_EQ(a.Password, "Legacy123");
  EXPECT_TRUE(a.Official);
  EXPECT_EQ(a.Entries.size(), 1u);
}

TEST_F(Updater, SameFileTwiceAndRepeatedUpdatesWriteNothingNew) {
  Write(test::MakeGameArchive({one}));
  const Buffer content = test::NoiseBytes(5000, 9);
  const Buffer wave = test::WaveFile(2, 16, test::SinePcm(3000, 2, 50, 8000));
  const AnsiString longName = "Data\\" + AnsiString(130, 'x') + ".txt";  // stored cut to 127 characters
  // Five patches on top of one entry leave four records: the second big.bin and Ping.wav are
  // matched with the entries added moments before, although no table has been saved yet.
  Update({{"big.bin", content},
          {"Sounds\\Ping.wav", wave},
          {"big.bin", content},
          {"Sounds\\Ping.wav", wave},
          {longName, content}});
  const test::ParsedArchive first = Parsed();
  ASSERT_EQ(first.Entries.size(), 4u);
  EXPECT_EQ(first.Entries[2].Kind, kSoundEntry);
  // The name has 5 + 130 + 4 = 139 characters; the first 127 keep the folder and 122 x's and lose
  // the ending.
  EXPECT_EQ(first.Entries[3].Name, longName.substr(0, 127));
  // Here each file is matched with its record, big.bin across letter case and the long name by its
  // cut form. No body bytes are added, so the table starts at the same offset as before.
  Update({{"BIG.BIN", content}, {"Sounds\\Ping.wav", wave}, {longName, content}});
  const test::ParsedArchive second = Parsed();
  EXPECT_EQ(second.TableStart, first.TableStart) << "unchanged entries are not written again";
  ASSERT_EQ(second.Entries.size(), 4u);
  EXPECT_EQ(second.Entries[1].Name, "big.bin") << "kept in its place and letter case";
}

TEST_F(Updater, LinkPlantedAsTheSideFileIsRemovedNotFollowed) {
  Write(test::MakeGameArchive({one}));
  const AnsiString elsewhere = platform::TempFolder() + test::UniqueName("planted");
  test::MakeFolders(elsewhere);
  // The link stands under the name that the side file needs. The update has to take away the link
  // itself: the folder behind it must still be there afterwards.
  if (!test::MakeFolderLink(SideFilePath(path()), elsewhere)) GTEST_SKIP() << "no links here";
  Update({{"a.txt", test::TextBytes("a")}});
  EXPECT_EQ(Parsed().Entries.size(), 2u);
  EXPECT_TRUE(platform::FolderExists(elsewhere));
  EXPECT_FALSE(platform::IsLink(SideFilePath(path())));
  platform::RemoveFolder(elsewhere);
}

TEST_F(Updater, AFolderAtTheSideFilesNameIsNamedAndTheArchiveLeftAlone) {
  Write(test::MakeGameArchive({one}));
  test::MakeFolders(SideFilePath(path()) + "\\inside");
  system.OpenArchive(path());
  const AnsiString end = EndOf([&] { system.CutTable(); });
  EXPECT_NE(end.find("A folder stands at " + SideFilePath(path())), AnsiString::npos) << end;
  EXPECT_EQ(end.find("disk full"), AnsiString::npos) << end;
  EXPECT_EQ(Bytes(), original);
  EXPECT_TRUE(platform::FolderExists(SideFilePath(path()) + "\\inside")) << "someone else's folder stays";
  test::RemoveTree(SideFilePath(path()));
}

TEST_F(Updater, ReplacementKeepsTheOldLetterCaseAndMovesToTheEnd) {
  Write(test::MakeGameArchive({one, two}));
  const Buffer newer = test::TextBytes("first file, newer");
  // Changed content drops the old record and adds one at the end, while the name comes from the
  // old record and not from the call. Two.bin therefore moves up to index 0.
  Update({{"DATA\\ONE.TXT", newer}});
  const Buffer bytes = Bytes();
  const test::ParsedArchive a = test::ParseGameArchive(bytes);
  ASSERT_EQ(a.Entries.size(), 2u);
  EXPECT_EQ(a.Entries[0].Name, "Data\\Two.bin");
  EXPECT_EQ(a.Entries[1].Name, "Data\\One.txt");
  EXPECT_EQ(test::UnpackEntry(bytes, a.Entries[1]), newer);
  EXPECT_TRUE(std::equal(one.Stored.begin(), one.Stored.end(), bytes.begin()))
      << "old bytes stay as dead space";
}

TEST_F(Updater, ArchiveWithoutEntries) {
  Write(test::MakeGameArchive({}));
  Update({});
  EXPECT_TRUE(Parsed().Valid);
  EXPECT_TRUE(Parsed().Entries.empty());
  Update({{"only.txt", test::TextBytes("x")}});
  EXPECT_EQ(Parsed().Entries.size(), 1u);
}

TEST_F(Updater, RefusedArchivesAreLeftUnchanged) {
  Buffer version4 = test::MakeGameArchive({one});
  // With no trailer, the 20-byte footer is the end of the file and its fields are found by
  // counting back: the version is at footer offset 8, and further down the table size at 4 and the
  // record count at 12 are changed the same way.
  version4[version4.size() - 12] = 4;
  Buffer keyZero = test::MakeGameArchive({one}, test::CurrentTrailer("pw", false, 2, 2));
  keyZero[keyZero.size() - 7] = 0;  // Key1
  Buffer notZlib = test::MakeGameArchive({one});
  notZlib[one.Stored.size()] = 0xFF;  // the table stream's first byte
  Buffer longName;
  {
    // A record whose name length byte says 128: re-packed, with a footer that matches.
    Buffer table(kRecordSize, 0);
    StoreLE16(table.data(), kRecordMarker);
    table[2] = kCompressedEntry;
    // 128 is one more than the longest name a record holds. Stream and footer are otherwise in
    // order, so the refusal hangs on this byte.
    table[24] = 128;
    longName = one.Stored;
    const Buffer packed = test::Deflated(table);
    longName.insert(longName.end(), packed.begin(), packed.end());
    test::AppendFooter(longName, packed.size(), 1);
  }
  Buffer bomb = test::MakeGameArchive({test::FileEntry("big.bin", test::NoiseBytes(4u << 20, 8))});
  // Table size and count are set to agree with each other, so checking one field against the other
  // finds nothing wrong; only the stream that is really there contradicts them.
  StoreLE32(bomb.data() + bomb.size() - 16, 28000000u * kRecordSize);
  StoreLE32(bomb.data() + bomb.size() - 8, 28000000u);
  Buffer moreRecords = one.Stored;
  {
    const Buffer packed = test::Deflated(Buffer(20 * kRecordSize, 0));
    moreRecords.insert(moreRecords.end(), packed.begin(), packed.end());
    test::AppendFooter(moreRecords, packed.size(), 10);
    // Both footer fields now speak of 10 records while the stream holds 20, which shows only when
    // it is unpacked.
    StoreLE32(moreRecords.data() + moreRecords.size() - 16, 10 * kRecordSize);
  }
  struct Case {
    const char* what;
    Buffer bytes;
    AnsiString end;
  };
  const Case cases[] = {
      {"footer version 4", version4, "File " + path() + " has corrupted header."},
      {"42-character password",
       test::MakeGameArchive({one}, test::CurrentTrailer(AnsiString(42, 'p'), false, 2, 2)),
       "File " + path() + " has corrupted header."},
      {"key without digits", keyZero,
       "The password record at the end of " + path() + " is damaged; the archive was left as it was."},
      {"table not zlib data", notZlib, "File " + path() + " has corrupted header."},
      {"a record naming 128 characters", longName, "File " + path() + " has corrupted header."},
      // A few MB that claim 28 million entries: 4.2 GB of table, never allocated.
      {"28 million entries claimed", bomb, "File " + path() + " has corrupted header."},
      {"more records than the footer counts", moreRecords, "File " + path() + " has corrupted header."},
  };
  for (const Case& c : cases) {
    Write(c.bytes);
    // Opening normally takes the read-only attribute off, so setting it here shows whether a
    // refusal leaves the archive with it.
    ASSERT_TRUE(platform::SetReadOnly(path()));
    EXPECT_EQ(EndOf([&] { system.OpenArchive(path()); }), c.end) << c.what;
    EXPECT_EQ(Bytes(), c.bytes) << c.what;
    EXPECT_TRUE(platform::IsReadOnly(path())) << c.what << ": a refused archive keeps its attribute";
    platform::ClearReadOnly(path());
  }
}

TEST_F(Updater, OpeningAsksToRetryAndEndsOnCancel) {
  std::vector<AnsiString> asked;
  int answers = 1;  // retry once, then cancel
  test::RecordingChannel channel;
  channel.Retry = [&](const AnsiString& text, const AnsiString& caption) {
    asked.push_back(caption + "|" + text);
    // The value is compared before it is counted down: the first question sees 1 and retries, the
    // second sees 0 and cancels, so two questions are asked.
    return answers-- > 0;
  };
  system.SetChannel(&channel);
  platform::RemoveFile(path());
  EXPECT_EQ(EndOf([&] { system.OpenArchive(path()); }), "File not found: \"" + path() + "\".");
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], "Error|File not found: \"" + path() + "\".");
  EXPECT_EQ(channel.Ways(), (std::vector<AnsiString>{"retry", "retry", "fatal"}));
  EXPECT_EQ(channel.Messages().back().Caption, "shown") << "the user saw the text in the question";

  // A read-only archive loses the attribute and opens.
  Write(test::MakeGameArchive({one}));
  ASSERT_TRUE(std::filesystem::exists(test::NativePath(path())));
  std::filesystem::permissions(test::NativePath(path()), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  ASSERT_TRUE(platform::IsReadOnlyFile(path()));
  asked.clear();
  system.OpenArchive(path());
  EXPECT_TRUE(asked.empty());
  EXPECT_FALSE(platform::IsReadOnlyFile(path()));
  system.FreeEntries();
  // The channel is a local that dies before the fixture's system does, so the pointer is taken
  // back first.
  system.SetChannel(nullptr);
}

TEST_F(Updater, DiskFullWhileAddingLeavesTheArchiveAsItWas) {
  Write(test::MakeGameArchive({one, two}, test::CurrentTrailer("pw", true, 3, 4)));
  system.OpenArchive(path());
  system.CutTable();
  // Set after CutTable, so the budget runs out in PatchEntry and not during the cutting.
  system.SetWriteBudget(100);
  const Buffer big = test::NoiseBytes(400, 5);
  const AnsiString end = EndOf([&] {
    system.PatchEntry("a.bin", 400, big);  // 400 noise bytes do not fit in 100
  });
  EXPECT_EQ(end.rfind("Disk full, " + path(), 0), 0u) << end;
  // FreeEntries is not called here: the failing PatchEntry has put the archive back before it
  // ended the update.
  EXPECT_EQ(Bytes(), original);
  EXPECT_FALSE(platform::FileExists(SideFilePath(path())));
}

TEST_F(Updater, FailedTableWriteLeavesTheArchiveAsItWas) {
  Write(test::MakeGameArchive({one, two}, test::CurrentTrailer("pw", true, 3, 4)));
  system.OpenArchive(path());
  system.CutTable();
  const Buffer content = test::NoiseBytes(300, 7);
  // 300 noise bytes do not shrink; zlib wraps them in about 11 more. That leaves about 9 of the
  // 320, and the footer alone takes 20.
  system.SetWriteBudget(320);  // room for the entry, not for table, footer and trailer
  system.PatchEntry("c.bin", 300, content);
  EXPECT_FALSE(system.SaveTable());
  system.FreeEntries();
  EXPECT_EQ(Bytes(), original);
}

TEST_F(Updater, ErrorWhileAddingIsUndoneByFreeEntries) {
  Write(test::MakeGameArchive({one}));
  system.OpenArchive(path());
  system.CutTable();
  system.PatchEntry("x.txt", 3, test::TextBytes("xyz"));
  system.FreeEntries();  // what the commands do when an entry raises
  EXPECT_EQ(Bytes(), original);
}

TEST_F(Updater, KilledUpdateIsPutBackWhenTheArchiveIsOpenedNext) {
  Write(test::MakeGameArchive({one, two}, test::CurrentTrailer("secret", false, 5, 6)));
  system.OpenArchive(path());
  system.CutTable();
  system.PatchEntry("new.txt", 5, test::TextBytes("fresh"));
  system.Abandon();  // the process ends here: no table in the file
  EXPECT_NE(Bytes(), original);
  EXPECT_TRUE(platform::FileExists(SideFilePath(path())));

  // A second object stands for the next process: it knows nothing of the first and has only the
  // disk to go by.
  TPakSystem next;
  next.OpenArchive(path());
  // The password stood in the trailer behind the table, so finding it and the two entries shows
  // that the archive is put back before it is read.
  EXPECT_EQ(next.Password, "secret");
  EXPECT_EQ(next.Entries().size(), 2u);
  next.FreeEntries();
  EXPECT_EQ(Bytes(), original);
  EXPECT_FALSE(platform::FileExists(SideFilePath(path())));
}

TEST_F(Updater, ADiedUpdateIsFoundAgainHoweverThePathIsSpelled) {
  Write(test::MakeGameArchive({one, two}));
  const std::size_t slash = path().rfind('\\');
  // Both spellings name the same file but differ as strings, so anything looked up by the bare
  // path text would not be found by the second object.
  const AnsiString doubled = path().substr(0, slash) + "\\\\" + path().substr(slash + 1);
  system.OpenArchive(doubled);  // a folder given with a trailing backslash, joined with another
  system.CutTable();
  system.PatchEntry("new.txt", 5, test::TextBytes("fresh"));
  system.Abandon();
  TPakSystem next;
  next.OpenArchive(path());
  next.FreeEntries();
  EXPECT_EQ(Bytes(), original);
  EXPECT_FALSE(platform::FileExists(SideFilePath(path())));
}

TEST_F(Updater, AnUpdateThatDiedAfterWritingItsTableIsNotUndone) {
  Write(test::MakeGameArchive({one, two}));
  system.OpenArchive(path());
  system.CutTable();
  const Buffer side = test::ReadWholeFile(SideFilePath(path()));
  system.PatchEntry("new.txt", 5, test::TextBytes("fresh"));
  ASSERT_TRUE(system.SaveTable());
  system.FreeEntries();
  const Buffer updated = Bytes();
  // As if the process had died after the table went out, before the seal was dropped.
  test::WriteWholeFile(SideFilePath(path()), side);
  ASSERT_TRUE(SealSideFile(platform::RegRoot::LocalMachine, path(), side));
  system.OpenArchive(path());
  EXPECT_EQ(system.Entries().size(), 3u);
  system.FreeEntries();
  EXPECT_EQ(Bytes(), updated);
  EXPECT_FALSE(platform::FileExists(SideFilePath(path())));
  EXPECT_FALSE(HasSeal(platform::RegRoot::LocalMachine, path()));
}

TEST_F(Updater, SideFileOfAnotherArchiveOrCutShortIsDropped) {
  Write(test::MakeGameArchive({one, two}));
  system.OpenArchive(path());
  system.CutTable();
  system.Abandon();
  const Buffer side = test::ReadWholeFile(SideFilePath(path()));
  // Another archive took the name: the side file does not belong to it.
  const Buffer other = test::MakeGameArchive({two, one});
  // The same two bodies in the other order have the same total length, so length alone does not
  // tell this archive from the first.
  Write(other);
  test::WriteWholeFile(SideFilePath(path()), side);
  system.OpenArchive(path());
  system.FreeEntries();
  EXPECT_EQ(Bytes(), other);
  EXPECT_FALSE(platform::FileExists(SideFilePath(path())));
  // A side file cut short was still being written: the archive had not been cut.
  test::WriteWholeFile(SideFilePath(path()), Buffer(side.begin(), side.end() - 3));
  system.OpenArchive(path());
  system.FreeEntries();
  EXPECT_EQ(Bytes(), other);
  EXPECT_FALSE(platform::FileExists(SideFilePath(path())));
}

TEST_F(Updater, PlantedSideFileIsIgnoredAndTheArchiveLeftAlone) {
  // A side file of the exact form, taken from a real update, but without the seal that update made.
  Write(test::MakeGameArchive({one, two}));
  system.OpenArchive(path());
  system.CutTable();
  const Buffer genuine = test::ReadWholeFile(SideFilePath(path()));
  system.FreeEntries();
  ASSERT_EQ(Bytes(), original);
  ASSERT_TRUE(BreakSeal(platform::RegRoot::LocalMachine, path()));
  struct Case {
    const char* what;
    Buffer side;
  };
  Buffer cutTo33(genuine.begin(), genuine.begin() + 40);  // would cut the archive to its body
  StoreLE32(cutTo33.data() + 32, 0);
  const Case cases[] = {{"a copy of a real side file", genuine},
                        {"a side file that cuts the archive", cutTo33}};
  for (const Case& c : cases) {
    test::WriteWholeFile(SideFilePath(path()), c.side);
    system.OpenArchive(path());
    EXPECT_EQ(system.Entries().size(), 2u) << c.what;
    system.FreeEntries();
    EXPECT_EQ(Bytes(), original) << c.what;
    EXPECT_FALSE(platform::FileExists(SideFilePath(path()))) << c.what;
  }
}

TEST_F(Updater, EmptyFilesAreStoredAsEmptyEntries) {
  Write(test::MakeGameArchive({one, two}));
  const AnsiString setupPath = path() + ".setup";
  {
    archive::EntryArchiveWriter pak(setupPath, true);
    pak.WriteEntry(pak.AddEntry("New\\empty.txt", "", 1), nullptr, 0);
    pak.WriteEntry(pak.AddEntry("Data\\One.txt", "", 1), nullptr, 0);  // an entry emptied in place
    pak.WriteEntry(pak.AddEntry("after.txt", "", 1), test::TextBytes("after").data(), 5);
    ASSERT_TRUE(pak.WriteDirectory());
  }
  {
    archive::TPak setup(setupPath);
    system.OpenArchive(path());
    system.CutTable();
    for (int i = 0; i < setup.FileCount(); ++i) system.PatchEntry(setup, i);
    ASSERT_TRUE(system.SaveTable());
    system.FreeEntries();
  }
  const Buffer bytes = Bytes();
  const test::ParsedArchive a = test::ParseGameArchive(bytes);
  ASSERT_TRUE(a.Valid);
  ASSERT_EQ(a.Entries.size(), 4u);
  for (const char* name : {"New\\empty.txt", "Data\\One.txt"}) {
    const test::ParsedEntry* e = test::FindParsed(a, name);
    ASSERT_TRUE(e) << name;
    EXPECT_EQ(e->UnpackedSize, 0u) << name;
    EXPECT_TRUE(test::UnpackEntry(bytes, *e).empty()) << name;
  }
  EXPECT_EQ(test::UnpackEntry(bytes, *test::FindParsed(a, "after.txt")), test::TextBytes("after"));
  platform::RemoveFile(setupPath);
}

TEST_F(Updater, NamesTheRecordWouldMakeOneAreRefused) {
  Write(test::MakeGameArchive({one}));
  const AnsiString stem = "Data\\" + AnsiString(125, 'n');  // 130 characters with the ending
  system.OpenArchive(path());
  system.CutTable();
  // The stem alone is 5 + 125 = 130 characters, so a cut at 127 drops the digit and the ending,
  // and these names would all be one in the table.
  system.PatchEntry(stem + "1.x", 1, test::TextBytes("1"));
  system.PatchEntry(stem + "1.X", 1, test::TextBytes("2"));  // the same file in another case replaces it
  // This name differs in a digit and not just in case, so it is another file. Replacing the first
  // would lose that one silently; the update ends instead.
  const AnsiString end = EndOf([&] { system.PatchEntry(stem + "2.x", 1, test::TextBytes("3")); });
  EXPECT_NE(end.find("would both be stored as"), AnsiString::npos) << end;
  EXPECT_NE(end.find(stem + "2.x"), AnsiString::npos) << end;
  EXPECT_EQ(Bytes(), original) << "the update was undone";
}

// A table as full as the reader takes: an entry replaced still fits, one
// more is refused before anything is written, and the archive stays readable.
TEST_F(Updater, AFullTableTakesReplacementsAndRefusesOneEntryMore) {
  std::vector<test::FixtureEntry> entries(kMaxTableEntries);
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i].Name = "e" + std::to_string(i);
  Write(test::MakeGameArchive(entries));
  entries.clear();
  Update({{"e17", test::TextBytes("replaced")}});
  const test::ParsedArchive replaced = Parsed();
  ASSERT_TRUE(replaced.Valid);
  EXPECT_EQ(replaced.Entries.size(), kMaxTableEntries);
  EXPECT_EQ(replaced.Entries.back().Name, "e17");
  original = Bytes();

  system.OpenArchive(path());
  system.CutTable();
  const AnsiString end = EndOf([&] { system.PatchEntry("one more", 1, test::TextBytes("1")); });
  EXPECT_NE(end.find("more entries than a game archive can"), AnsiString::npos) << end;
  EXPECT_EQ(Bytes(), original) << "the update was undone";
}

TEST_F(Updater, LookupIgnoresCaseAndFindsTheFirstRecord) {
  Write(test::MakeGameArchive({one, test::FileEntry("DATA\\one.TXT", test::TextBytes("dup"))}));
  system.OpenArchive(path());
  ASSERT_NE(system.FindEntry("data\\ONE.txt"), nullptr);
  // The two records differ only in letter case, so the spelling of the name found tells which was
  // taken: the first in the table.
  EXPECT_EQ(system.FindEntry("data\\ONE.txt")->Name, "Data\\One.txt");
  EXPECT_EQ(system.FindEntry("missing"), nullptr);
  system.FreeEntries();
}

}  // namespace
}  // namespace qvp::gamearchive
