// qvpupdate, qvpofficial and duplicateentry run on a game archive in the
// installation folder, fed from a setup archive the test assembles.
#include <gtest/gtest.h>

#include "archive/pak.h"
#include "commands/command.h"
#include "gamearchive/game_archive_fixture.h"
#include "gamearchive/pak_system.h"
#include "platform/file.h"
#include "qvp_settings.h"
#include "support/engine_fixture.h"
#include "uninstall/scrambler.h"

namespace qvp::commands {
namespace {

class GameCommands : public test::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    RegisterCommands(list);
    run.Languages.Clear();
    const Buffer language = test::LanguageFile(
        {u"English", u"0409;", u"19 <%QVPNAME%> <%FNUM%>/<%FTOTAL%>", u"20 Saving <%QVPNAME%>"});
    run.Languages.AddLanguage(language.data(), language.size());
    run.Languages.CurrentIndex = 0;
    test::MakeFolders(InstallDir());
    gamearchive::PakSystem().Password.clear();
    gamearchive::PakSystem().HasPassword = false;
    gamearchive::PakSystem().Official = false;
  }

  AnsiString ArchivePath() const { return InstallDir() + "\\game.pak"; }
  void WriteArchive(const Buffer& bytes) { test::WriteWholeFile(ArchivePath(), bytes); }
  Buffer ArchiveBytes() const { return test::ReadWholeFile(ArchivePath()); }
  test::ParsedArchive Parsed() const { return test::ParseGameArchive(ArchiveBytes()); }

  void RunOne(const char* keyword, std::vector<AnsiString> args) {
    archive::TCompLine line;
    line.Command = list.Find(keyword) + 1;
    line.Args = std::move(args);
    line.ArgCount = static_cast<std::int32_t>(line.Args.size());
    run.CompiledLines.Lines = {line};
    list.At(line.Command - 1).SFXProcess(run, 0);
  }
  static AnsiString UpperCase(AnsiString text) {
    for (char& c : text)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
  }
  static AnsiString Scrambled(const AnsiString& text) {
    return uninstall::ScrambleText(uninstall::ArchiveCommandKey(), text);
  }
  void Update(const AnsiString& password, const char* group = "1") {
    RunOne("qvpupdate", {"source\\", Scrambled(password), "game.pak", group});
  }
  AnsiString EndOf(const std::function<void()>& step) {
    try {
      step();
    } catch (const gamearchive::ArchiveEnded& e) {
      return e.what();
    }
    return {};
  }

  TCommandList list;
};

TEST_F(GameCommands, UpdateShowsProgressAndStoresTheScriptPassword) {
  WriteArchive(test::MakeGameArchive({test::FileEntry("old.txt", test::TextBytes("old"))}));
  SetArchive({{"a.txt", 1, test::TextBytes("a")},
              {"b\\c.txt", 1, test::TextBytes("bc")},
              {"d.wav", 1, test::WaveFile(1, 16, test::SinePcm(64, 1, 16, 3000))},
              {"other.txt", 2, test::TextBytes("o")}});
  const std::uint32_t before = run.ExtractedFiles.load();
  Update("Pass1");
  EXPECT_EQ(view.Statuses(), (std::vector<WideString>{u"game.pak 0/3", u"game.pak 0/3", u"game.pak 1/3",
                                                      u"game.pak 2/3", u"Saving game.pak"}));
  EXPECT_EQ(run.ExtractedFiles.load() - before, 3u);
  EXPECT_EQ(view.Positions(), (std::vector<std::uint32_t>{before + 2, before + 3})) << "at 33 and 66 percent";
  const test::ParsedArchive a = Parsed();
  ASSERT_EQ(a.Entries.size(), 4u);
  EXPECT_EQ(a.Entries[1].Name, "a.txt");
  EXPECT_EQ(a.Entries[3].Kind, gamearchive::kSoundEntry);
  EXPECT_EQ(a.Password, "Pass1");

  // The archive now has a password: another one, or the same in other letters, is refused untouched.
  const Buffer patched = ArchiveBytes();
  gamearchive::PakSystem().Password.clear();
  for (const char* wrong : {"Other", "pass1"}) {
    EXPECT_EQ(EndOf([&] { Update(wrong); }), "Error Incorrect Password\rFile: game.pak") << wrong;
    EXPECT_EQ(ArchiveBytes(), patched) << wrong;
  }
  // The right one again writes only a new trailer.
  Update("Pass1");
  EXPECT_EQ(Parsed().TableStart, a.TableStart);
}

TEST_F(GameCommands, UpdateOfAnEmptyGroupDoesNothing) {
  SetArchive({{"a.txt", 1, test::TextBytes("a")}});
  Update("pw", "7");  // no archive either: nothing is opened
  EXPECT_FALSE(platform::FileExists(ArchivePath()));
}

TEST_F(GameCommands, EntryThatCannotBeReadUndoesTheUpdate) {
  const Buffer original = test::MakeGameArchive({test::FileEntry("old.txt", test::TextBytes("old"))});
  WriteArchive(original);
  SetArchive({{"a.txt", 1, test::TextBytes("aaaa")}, {"b.txt", 1, test::NoiseBytes(100, 3)}});
  run.SetupArchive = nullptr;  // let go of the file to damage it
  test::FlipStoredByte(root + "\\setup.dat", 1);
  run.SetupArchive = std::make_unique<archive::TPak>(root + "\\setup.dat");
  EXPECT_THROW(Update("pw"), Error);
  EXPECT_EQ(ArchiveBytes(), original);
}

TEST_F(GameCommands, OfficialFlagFollowsTheValue) {
  WriteArchive(test::MakeGameArchive({}, test::CurrentTrailer("pw", false, 2, 3)));
  struct Case {
    const char* value;
    bool official;
  };
  // The archive starts unofficial and the values alternate between true and false, so each run has
  // to change the flag. A command that did nothing would fail at the first value. "yes" counts as
  // false.
  for (const Case& c :
       {Case{"TRUE", true}, Case{"0", false}, Case{"t", true}, Case{"yes", false}, Case{"1", true}}) {
    RunOne("qvpofficial", {"game.pak", Scrambled(UpperCase(settings::kOfficialAccessWord)), c.value});
    EXPECT_EQ(Parsed().Official, c.official) << c.value;
    EXPECT_EQ(Parsed().Password, "pw") << c.value;
  }
  // The last value left the flag set, so a "0" that got past the access word would clear it and
  // change the bytes.
  const Buffer before = ArchiveBytes();
  RunOne("qvpofficial", {"game.pak", Scrambled("wrong"), "0"});
  EXPECT_EQ(ArchiveBytes(), before) << "a wrong access word changes nothing";
}

TEST_F(GameCommands, DuplicateEntryPointsANewNameAtTheSameBytes) {
  const auto a = test::FileEntry("Data\\A.txt", test::TextBytes("aaa"));
  const auto b = test::FileEntry("Data\\B.txt", test::TextBytes("bbb"));
  WriteArchive(test::MakeGameArchive({a, b}));
  // The source is found although its letters differ in case from the stored name, and the new name
  // is stored in lower case.
  RunOne("duplicateentry", {"game.pak", "DATA\\a.TXT", "Data\\Copy.TXT"});
  test::ParsedArchive p = Parsed();
  ASSERT_EQ(p.Entries.size(), 3u);
  EXPECT_EQ(p.Entries[2].Name, "data\\copy.txt");
  // The same offset and stored size mean that only a table record was added and the packed bytes
  // are shared.
  EXPECT_EQ(p.Entries[2].Offset, p.Entries[0].Offset);
  EXPECT_EQ(p.Entries[2].StoredSize, p.Entries[0].StoredSize);
  EXPECT_EQ(test::UnpackEntry(ArchiveBytes(), p.Entries[2]), test::TextBytes("aaa"));

  // To a name that points elsewhere, or from a name that is missing: the table stays.
  RunOne("duplicateentry", {"game.pak", "Data\\A.txt", "Data\\B.txt"});
  // B was stored straight after A, so its data begins at A's stored length. An offset of 0 here
  // would mean that B had been redirected to A.
  EXPECT_EQ(Parsed().Entries[1].Offset, a.Stored.size());
  const Buffer before = ArchiveBytes();
  RunOne("duplicateentry", {"game.pak", "missing.txt", "x.txt"});
  EXPECT_EQ(ArchiveBytes(), before);
}

}  // namespace
}  // namespace qvp::commands
