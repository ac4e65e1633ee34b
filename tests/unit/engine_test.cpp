// Path variables and the system helpers of the engine.
#include <gtest/gtest.h>

#include "base/text.h"
#include "engine/folders.h"
#include "engine/install_folder.h"
#include "engine/installed_files.h"
#include "engine/path_vars.h"
#include "engine/script_registry.h"
#include "engine/uninstallation.h"
#include "platform/file.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "support/engine_fixture.h"

namespace qvp::engine {
namespace {

using Engine = test::EngineFixture;

TEST_F(Engine, PathVariablesExpandAndCollapse) {
  run.SetInstallFolder("C:\\Games\\Demo");
  // The folder values end in a backslash, while the installation folder is given without one. That
  // difference explains the doubled backslashes on expansion and the joined forms on collapse
  // further down.
  run.Values.ProgramFilesFolder = "C:\\Program Files\\";
  run.Values.ProgramsFolder = "C:\\Users\\u\\Start Menu\\Programs\\";
  run.Values.DesktopFolder = "C:\\Users\\u\\Desktop\\";
  run.Values.CDDrive = "D:\\";
  run.Values.ProgramFiles64Folder = "C:\\Program Files\\";
  run.Values.AppDataFolder = "C:\\Users\\u\\AppData\\Roaming\\";
  struct Case {
    const char* text;
    const char* expanded;
  };
  const Case cases[] = {
      {"$instdir\\data", "C:\\Games\\Demo\\data"},
      {"$PROGRAMFILES\\Demo", "C:\\Program Files\\Demo"},  // the doubled backslash collapses
      {"$InstallDir", "C:\\Games\\Demo"},
      {"$SMPROGRAMS\\Demo\\Demo.lnk", "C:\\Users\\u\\Start Menu\\Programs\\Demo\\Demo.lnk"},
      {"$DESKTOP\\x.lnk", "C:\\Users\\u\\Desktop\\x.lnk"},
      {"$CDDRIVE\\setup\\a.dat", "D:\\setup\\a.dat"},
      {"Language: $LANGUAGESELECTION", "Language: English"},
      {"a\\\\\\\\b", "a\\b"},                              // four backslashes end as one
      {"\\\\server\\share\\\\x", "\\\\server\\share\\x"},  // a network path keeps its leading pair
      {"no variables", "no variables"},
      // A name is read whole: never a shorter one and the rest of it.
      {"$PROGRAMFILES64\\Demo", "C:\\Program Files\\Demo"},
      {"$AppData\\Demo\\$PROGRAMFILESX", "C:\\Users\\u\\AppData\\Roaming\\Demo\\$PROGRAMFILESX"},
      {"$INSTDIRdata", "$INSTDIRdata"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandPathVars(run, c.text), c.expanded) << c.text;

  // The installation folder may itself contain a variable, so a single pass would leave
  // $PROGRAMFILES in the result.
  run.SetInstallFolder("$PROGRAMFILES\\Demo");
  EXPECT_EQ(ExpandPathVars(run, "$INSTDIR\\x"), "C:\\Program Files\\Demo\\x") << "expanded to the end";

  // Set back to a plain path, because collapsing compares the given path with the folder's text.
  run.SetInstallFolder("C:\\Games\\Demo");
  // The comparison ignores case, but the rest of the path keeps the case it was given.
  EXPECT_EQ(CollapsePathVars(run, "c:\\games\\demo\\bin\\x.exe"), "$INSTDIR\\bin\\x.exe");
  EXPECT_EQ(CollapsePathVars(run, "C:\\Games\\Demo"), "$INSTDIR");
  // A folder beside it whose name starts as the installation folder's stays as it is.
  EXPECT_EQ(CollapsePathVars(run, "C:\\Games\\Demo Saves\\a.sav"), "C:\\Games\\Demo Saves\\a.sav");
  // A log entry reads the same in either form earlier versions wrote.
  for (const char* entry : {"$INSTDIR\\bin\\x.exe", "$INSTDIRbin\\x.exe"})
    EXPECT_EQ(ExpandLoggedPath(run, entry), "C:\\Games\\Demo\\bin\\x.exe") << entry;
  // The desktop's value takes its closing backslash along when it is replaced, so none is left
  // between the name and the file. ExpandPathVars reads names whole and would leave such a text
  // alone, as with $INSTDIRdata above; ExpandLoggedPath is the one that turns it back.
  EXPECT_EQ(CollapsePathVars(run, "C:\\Users\\u\\Desktop\\x.lnk"), "$DESKTOPx.lnk");
  EXPECT_EQ(ExpandLoggedPath(run, CollapsePathVars(run, "C:\\Users\\u\\Desktop\\x.lnk")),
            "C:\\Users\\u\\Desktop\\x.lnk");
}

// A script removes only a key of the product's own.
TEST(ProductKeys, OnlyAProductsOwnKeyBelowSoftware) {
  // The rows turn on the first name below Software, with Wow6432Node skipped: a product's or
  // maker's own name passes, while Microsoft, Classes and Policies do not. Empty parts and .. are
  // refused because they could hide which key is meant. Of the roots only HKLM and HKCU pass, in
  // either case.
  const struct {
    const char* root;
    const char* key;
    bool allowed;
  } cases[] = {
      {"HKLM", "Software\\Qvp Games\\Star Miner", true},
      {"hkcu", "SOFTWARE\\StarMiner", true},
      {"HKLM", "Software\\Wow6432Node\\Qvp Games\\Star Miner\\", true},
      {"HKLM", "Software", false},
      {"HKLM", "", false},
      {"HKLM", "\\", false},
      {"HKLM", "Software\\Microsoft\\Windows", false},
      {"HKCU", "Software\\Classes\\.sav", false},
      {"HKLM", "Software\\Policies\\StarMiner", false},
      {"HKLM", "Software\\Wow6432Node", false},
      {"HKLM", "Software\\Wow6432Node\\Microsoft", false},
      {"HKLM", "System\\CurrentControlSet\\Services\\x", false},
      {"HKLM", "Software\\StarMiner\\..\\..\\Microsoft", false},
      {"HKLM", "Software\\\\Microsoft", false},
      {"HKCR", "StarMiner.Save", false},
      {"HKU", "Software\\StarMiner", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(!ProductKeyProblem(c.root, c.key).has_value(), c.allowed) << c.root << "\\" << c.key;
}

TEST_F(Engine, InstalledFilesAreLoggedContractedAndRemovedExpanded) {
  LogInstalledFile(run, InstallDir() + "\\bin\\game.exe");
  // The same file in other case must not be logged a second time; the first spelling is kept.
  LogInstalledFile(run, InstallDir() + "\\BIN\\GAME.EXE");
  LogInstalledFile(run, root + "\\Desktop\\Game.lnk");
  EXPECT_EQ(run.UninstallList.Files,
            (std::vector<AnsiString>{"$INSTDIR\\bin\\game.exe", "$DESKTOPGame.lnk"}));

  // Only the first logged file is created. The link on the desktop stays missing, to show that its
  // step is still reported.
  test::MakeFolders(InstallDir() + "\\bin");
  test::WriteWholeFile(InstallDir() + "\\bin\\game.exe", test::TextBytes("x"));
  std::vector<std::uint32_t> steps;
  // The list holds contracted paths, so the file can only be found if each one is expanded again
  // before it is deleted.
  RemoveLoggedFiles(run, [&](std::uint32_t k) { steps.push_back(k); });
  EXPECT_FALSE(platform::FileExists(InstallDir() + "\\bin\\game.exe"));
  EXPECT_EQ(steps, (std::vector<std::uint32_t>{1, 2})) << "a missing file still counts";
}

TEST_F(Engine, ForceDirectoriesRecordsWhatItCreates) {
  ForceDirectoriesLogged(run, root + "\\A\\B\\C");
  EXPECT_TRUE(platform::FolderExists(root + "\\A\\B\\C"));
  // Each folder on the way is recorded before the one inside it. Those passed through keep a
  // closing backslash, while the last is recorded as it was given.
  EXPECT_EQ(run.UninstallList.Folders,
            (std::vector<AnsiString>{root + "\\A\\", root + "\\A\\B\\", root + "\\A\\B\\C"}));
  ForceDirectoriesLogged(run, root + "\\A\\B");
  EXPECT_EQ(run.UninstallList.Folders.size(), 3u) << "an existing path records nothing";
  // Neither a network path nor a relative one adds to the list, which still has its three entries
  // afterwards.
  ForceDirectoriesLogged(run, "\\\\server\\share\\x");
  ForceDirectoriesLogged(run, "relative\\x");
  EXPECT_EQ(run.UninstallList.Folders.size(), 3u);

  const Buffer data = test::TextBytes("content");
  // Creates the missing folder W on the way and records it, which makes four entries.
  EXPECT_TRUE(WriteBufferToFile(run, root + "\\W\\file.txt", data.data(), data.size()));
  EXPECT_EQ(test::ReadWholeFile(root + "\\W\\file.txt"), data);
  EXPECT_EQ(run.UninstallList.Folders.back(), root + "\\W");

  // Inside the installation folder, one an earlier installation left is
  // recorded as well, once, so that a second installation still uninstalls.
  test::MakeFolders(InstallDir() + "\\data");
  ForceDirectoriesLogged(run, InstallDir() + "\\data\\levels");
  // The same folder as data, in other case and without the closing backslash; it must be
  // recognized as already recorded.
  ForceDirectoriesLogged(run, InstallDir() + "\\DATA");
  const std::vector<AnsiString>& folders = run.UninstallList.Folders;
  // The first of the two existed before the call and the second was created by it; with the four
  // from above they make the six checked below.
  EXPECT_EQ(std::vector<AnsiString>(folders.end() - 2, folders.end()),
            (std::vector<AnsiString>{InstallDir() + "\\data\\", InstallDir() + "\\data\\levels"}));
  EXPECT_EQ(folders.size(), 6u) << "the installation folder itself and what lies outside it are not recorded";
}

TEST_F(Engine, DeleteFolderTreeRemovesEverythingAndAlwaysEnds) {
  for (const char* f : {"\\T\\a.txt", "\\T\\S1\\b.txt", "\\T\\S1\\S2\\c.txt", "\\T\\S3\\d.txt"}) {
    test::MakeFolders(FolderOf(root + f));
    test::WriteWholeFile(root + f, test::TextBytes("x"));
  }
  // The result lists what could not be removed, so empty means everything went. A folder that does
  // not exist gives an empty list as well.
  EXPECT_TRUE(DeleteFolderTree(root + "\\T").empty());
  EXPECT_FALSE(platform::FolderExists(root + "\\T"));
  EXPECT_TRUE(DeleteFolderTree(root + "\\missing").empty());

  // A file held open without sharing cannot go: it and its folders stay, the rest goes.
  test::MakeFolders(root + "\\L\\keep");
  test::MakeFolders(root + "\\L\\other");
  test::WriteWholeFile(root + "\\L\\keep\\locked.txt", test::TextBytes("x"));
  test::WriteWholeFile(root + "\\L\\other\\free.txt", test::TextBytes("x"));
  // The handle must stay open during the deletion, as it is what keeps the file from going; the
  // reset below releases it only after the call.
  auto locked = platform::File::Open(root + "\\L\\keep\\locked.txt", platform::FileAccess::ReadWrite,
                                     platform::FileShare::Exclusive, platform::FileCreation::OpenExisting);
  ASSERT_TRUE(locked);
  const std::vector<AnsiString> left = DeleteFolderTree(root + "\\L");
  EXPECT_FALSE(platform::FolderExists(root + "\\L\\other"));
  locked.reset();
  // A file open without sharing cannot go (the host layer keeps Windows's
  // rule): it and its folders stay, and are named.
  EXPECT_TRUE(platform::FileExists(root + "\\L\\keep\\locked.txt"));
  // The order is from the inside out: the file that would not go, then each folder that could not
  // be removed because something was left in it.
  EXPECT_EQ(left,
            (std::vector<AnsiString>{root + "\\L\\keep\\locked.txt", root + "\\L\\keep", root + "\\L"}));
}

TEST_F(Engine, DeleteFolderTreeRemovesLinksWithoutFollowingThem) {
  // Someone else's folder, and a tree that links to it twice: inside, and as the tree itself.
  test::MakeFolders(root + "\\Theirs");
  test::WriteWholeFile(root + "\\Theirs\\precious.txt", test::TextBytes("keep me"));
  test::MakeFolders(root + "\\Tree\\sub");
  test::WriteWholeFile(root + "\\Tree\\sub\\mine.txt", test::TextBytes("x"));
  if (!test::MakeFolderLink(root + "\\Tree\\sub\\link", root + "\\Theirs") ||
      !test::MakeFolderLink(root + "\\TreeLink", root + "\\Theirs"))
    GTEST_SKIP() << "this system makes no folder links";
  // Makes sure the link is recognized as one; otherwise the checks below would prove nothing about
  // links.
  ASSERT_TRUE(platform::IsLink(root + "\\Tree\\sub\\link"));

  EXPECT_TRUE(DeleteFolderTree(root + "\\Tree").empty());
  EXPECT_FALSE(platform::FolderExists(root + "\\Tree"));
  // Here the link is the very folder asked for. It must go as a link, with the folder behind it
  // neither listed nor emptied.
  EXPECT_TRUE(DeleteFolderTree(root + "\\TreeLink").empty());
  EXPECT_FALSE(platform::IsLink(root + "\\TreeLink"));
  // The check that matters: the file could be reached through both links and still has its
  // content.
  EXPECT_EQ(test::ReadWholeFile(root + "\\Theirs\\precious.txt"), test::TextBytes("keep me"));
}

// One rule for every installation folder, whatever names it.
TEST(InstallFolder, OnlyFullDrivePathsOutsideTheSystemsOwn) {
  const TSetupRun run;  // a setup for every user
  // Asked of the platform and not written out, because these folders may lie elsewhere on another
  // machine.
  const AnsiString windows = platform::SpecialFolderPath(platform::SpecialFolder::Windows);
  const AnsiString programFiles = platform::SpecialFolderPath(platform::SpecialFolder::ProgramFiles);
  // A folder inside Program Files is taken, but not Program Files itself, also in capitals with a
  // closing backslash; of Windows not even a folder inside. Windows drops a dot or blank at the
  // end of a name, so such a spelling would mean the system's folder while looking different.
  // Device names count with an extension too, but console only begins like one. The length limit
  // applies to a single name: 255 characters pass, 256 do not.
  const struct {
    AnsiString folder;
    const char* problem;  // what the reason says; nullptr: taken
  } cases[] = {
      {"C:\\Games\\Product", nullptr},
      {"c:/games/product/", "not a full path"},
      {programFiles + "\\Product", nullptr},
      {windows + "\\Product", "a folder of the system itself"},
      {windows + ".", "ends in a dot or a blank"},
      {programFiles + " ", "ends in a dot or a blank"},
      {"C:\\Games\\com\xB9", "names a device"},
      {programFiles + "\\..\\Windows", "not a full path"},
      {"C:\\Games\\.\\Product", "not a full path"},
      {"Games\\Product", "not a full path"},
      {"\\\\server\\share\\Product", "not a full path"},
      {"C:\\Games\\Product:stream", "not a full path"},
      {"C:\\Games\\CON", "names a device"},
      {"C:\\Games\\com1.txt\\Product", "names a device"},
      {"C:\\Games\\console", nullptr},
      {"C:\\", "the root of a drive"},
      {"D:", "the root of a drive"},
      {windows, "a folder of the system itself"},
      {AsciiUpperCase(programFiles) + "\\", "a folder of the system itself"},
      {platform::SpecialFolderPath(platform::SpecialFolder::System), "a folder of the system itself"},
      {"C:\\Games\\Pro?duct", "no folder name can"},
      {"C:\\Games\\a|b\\Product", "no folder name can"},
      {"C:\\Games\\tab\there", "no folder name can"},
      {"C:\\Games\\" + AnsiString(255, 'n'), nullptr},
      {"C:\\Games\\" + AnsiString(256, 'n') + "\\Product", "longer than 255 characters"},
  };
  for (const auto& c : cases) {
    const std::optional<AnsiString> problem = InstallFolderProblem(run, c.folder);
    if (!c.problem) {
      EXPECT_FALSE(problem) << c.folder << ": " << problem.value_or("");
    } else {
      // Fatal, because the next line reads the reason; a missing one would otherwise be
      // dereferenced.
      ASSERT_TRUE(problem) << c.folder;
      EXPECT_NE(problem->find(c.problem), AnsiString::npos) << *problem;
    }
  }
}

// What the uninstaller's window shows while it removes: text 19 per item
// (files unnamed, then folders with text 25, values with text 24), on the
// gauge the files, then the folders after them, then the values after both;
// a list longer than a hundred shows only the items that reach a percent.
TEST_F(Engine, UninstallProgressTextsAndGauge) {
  // Leaves only the language added below, so the texts expected here do not depend on the
  // fixture's own.
  run.Languages.Clear();
  const Buffer language = test::LanguageFile(
      {u"English", u"0409;", u"19 <%QVPNAME%>: <%FNUM%>/<%FTOTAL%>", u"24 values", u"25 folders"});
  run.Languages.AddLanguage(language.data(), language.size());
  run.Languages.CurrentIndex = 0;
  struct Shown {
    std::vector<WideString> statuses;
    std::vector<std::uint32_t> positions;
  };
  // Builds a fresh list of the given number of files, two folders and two registry values, so the
  // gauge runs to files + 4. The files are never created; as missing files still count, the
  // progress is the same and the test stays quick.
  auto remove = [&](int files) {
    run.UninstallList.Clear();
    // The folders, unlike the files, do exist, so that their removal can be checked afterwards.
    test::MakeFolders(InstallDir() + "\\A\\B");
    for (int k = 1; k <= files; ++k) run.UninstallList.AddFile("$INSTDIR\\f" + std::to_string(k));
    run.UninstallList.AddFolder(InstallDir() + "\\A\\");
    run.UninstallList.AddFolder(InstallDir() + "\\A\\B\\");
    for (const char* name : {"One", "Two"})
      run.UninstallList.AddRegistryEntry(
          uninstall::RegistryRecord("HKCU", "Software\\QvpProgressTest", name, "x"));
    RecordingProgressView recorded;
    run.SetProgressView(&recorded);
    EXPECT_TRUE(engine::RemoveLoggedItems(run));
    // The recording view is local to this lambda, so the run must be given the fixture's view
    // again before it ends, or it would keep a pointer to a dead object.
    run.SetProgressView(&view);
    return Shown{recorded.Statuses(), recorded.Positions()};
  };

  const Shown few = remove(3);
  // The name in front of the colon is empty for files, and the numbers start again at 1 for each
  // kind.
  EXPECT_EQ(few.statuses,
            (std::vector<WideString>{u"Status: 0 of 7 items remaining", u": 1/3", u": 2/3", u": 3/3",
                                     u"folders: 1/2", u"folders: 2/2", u"values: 1/2", u"values: 2/2"}));
  // The gauge, in contrast, runs on: files take 1 to 3, folders 4 and 5, values 6 and 7.
  EXPECT_EQ(few.positions, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7}));
  // A was listed before the folder inside it and must be gone all the same.
  EXPECT_FALSE(platform::FolderExists(InstallDir() + "\\A"));

  const Shown many = remove(150);
  const std::vector<WideString>& statuses = many.statuses;
  // One opening status, 149 files, two folders and two values. File 1 of 150 is 0.67 percent and
  // is not shown, file 2 is 1.33 and is. The short lists of two show each item.
  ASSERT_EQ(statuses.size(), 1u + 149 + 2 + 2) << "file 1 of 150 is below one percent";
  EXPECT_EQ(statuses[1], u": 2/150");
  EXPECT_EQ(statuses[149], u": 150/150");
  EXPECT_EQ(statuses[150], u"folders: 1/2");
  const std::vector<std::uint32_t>& positions = many.positions;
  // The gauge skips the unshown file too: it starts at 2, not at 1.
  EXPECT_EQ(positions.front(), 2u);
  // Folders follow the 150 files at 151 and 152, values at 153 and 154, so files that were not
  // shown still take their place on the gauge.
  EXPECT_EQ(std::vector<std::uint32_t>(positions.end() - 4, positions.end()),
            (std::vector<std::uint32_t>{151, 152, 153, 154}));
}

}  // namespace
}  // namespace qvp::engine
