// The wizard of a setup built here from a small script, driven under Wine
// through its real window as a person drives it: what its pages show, how
// they fit, which keys they take, and what the installation leaves.
#include <windows.h>

#include <gtest/gtest.h>

#include <cwctype>
#include <optional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/system.h"
#include "support/child_process.h"
#include "support/scratch.h"
#include "win/wizard_driver.h"

namespace qvp {
namespace {

using test::WizardDriver;

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Every language shipped beside the builder.
const char* const kShippedLanguages[] = {"English",           "German", "French",  "Spanish", "Italian",
                                         "PortugueseBrazil",  "Polish", "Russian", "Turkish", "Japanese",
                                         "ChineseSimplified", "Korean"};

// Sets the display's DPI for the programs started after it (Wine reads it
// then), and puts the setting back when it goes.
class Dpi {
 public:
  explicit Dpi(std::uint32_t dpi)
      : key_(platform::RegistryKey::Open(platform::RegRoot::CurrentUser, "Control Panel\\Desktop",
                                         platform::KeyAccess::Create)) {
    if (!key_) return;
    before_ = key_->ReadInteger("LogPixels");
    key_->WriteInteger("LogPixels", dpi);
  }
  ~Dpi() {
    if (!key_) return;
    if (before_)
      key_->WriteInteger("LogPixels", *before_);
    else
      key_->DeleteValue("LogPixels");
  }

 private:
  std::optional<platform::RegistryKey> key_;
  std::optional<std::uint32_t> before_;
};

class WizardPages : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(test::BuilderPath().empty()) << "run with --builder=PATH";
    unique = test::UniqueName("pages");
    work = platform::TempFolder() + unique;
    target = work + "\\Target";
    test::MakeFolders(work + "\\payload\\data");
    test::WriteWholeFile(work + "\\payload\\game.exe", test::NoiseBytes(4096, 1));
    test::WriteWholeFile(work + "\\payload\\data\\levels.dat", test::NoiseBytes(8192, 2));
  }
  void TearDown() override {
    // What an installation registered goes with its uninstaller.
    if (platform::FileExists(InstalledUninstaller())) Uninstall();
    test::RemoveTree(work);
  }

  // The uninstaller unattended; true once the finaliser has taken the folder too.
  bool Uninstall() const {
    const int code = test::RunChild({InstalledUninstaller(), "/S"}).ExitCode;
    for (int i = 0; i < 300 && platform::FolderExists(target); ++i) ::Sleep(100);
    return code == 0 && !platform::FolderExists(target);
  }
  // Esc, and Yes to the question: the wizard ends, nothing installed.
  static void Quit(const WizardDriver& wizard) {
    wizard.Key(VK_ESCAPE);
    ASSERT_TRUE(wizard.Answer(IDYES));
    EXPECT_EQ(wizard.ExitCode(), 0);
  }

  // Builds the setup of the script's lines, after the lines every setup here
  // shares (the folder through a path variable, as products give it).
  void Build(const std::vector<std::string>& lines,
             const std::vector<std::string>& languages = {"English", "German", "Russian"}) {
    std::string script = "name \"Page Test\"\r\nshortname \"" + unique +
                         "\"\r\noutfile PageSetup.exe\r\ninstalldir \"$TEMP\\" + unique +
                         "\\Target\"\r\nprefix PT\r\npages modern\r\nuninstallpages modern-uninstall\r\n"
                         "uninstalllanguage English\r\n";
    for (const std::string& language : languages) script += "language " + language + "\r\n";
    for (const std::string& line : lines) script += line + "\r\n";
    test::WriteWholeFile(work + "\\setup.qvs", test::TextBytes(script.c_str()));
    const test::ChildResult built = test::RunChild({test::BuilderPath(), work + "\\setup.qvs", "--stub",
                                                    test::StubPath(), "--finaliser", test::FinaliserPath()});
    ASSERT_EQ(built.ExitCode, 0) << built.Stderr;
  }
  std::wstring Setup(const std::wstring& switches = L"") const {
    return L"\"" + Wide(work) + L"\\PageSetup.exe\"" + (switches.empty() ? L"" : L" " + switches);
  }
  AnsiString InstalledUninstaller() const { return target + "\\PT_Uninstall.exe"; }
  std::optional<platform::RegistryKey> Registration() const {
    return platform::RegistryKey::Open(platform::RegRoot::LocalMachine,
                                       "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + unique,
                                       platform::KeyAccess::Read);
  }
  static bool Shows(const WizardDriver& wizard, const std::wstring& text) {
    return wizard.PageTexts().find(text) != std::wstring::npos;
  }
  // Clicks Next until the page shows the text; false when it never came.
  static bool NextUntil(const WizardDriver& wizard, const std::wstring& text, int presses = 8) {
    for (int i = 0; i < presses && !Shows(wizard, text); ++i) {
      const std::wstring shown = wizard.PageTexts();
      wizard.Press(wizard.ButtonAt(2));
      wizard.WaitFor([&] { return wizard.PageTexts() != shown; }, 10000);
    }
    return Shows(wizard, text);
  }
  static bool Finished(const WizardDriver& wizard) {
    return wizard.WaitFor([&] { return Shows(wizard, L"has been installed"); });
  }

  AnsiString unique, work, target;
};

// A status longer than its line keeps its start and the file's name, with an
// ellipsis between them, at every DPI; the gauge lies inside the page.
TEST_F(WizardPages, StatusLineShortensLongPathsInTheMiddle) {
  const std::wstring file = L"a_long_portrait_name_for_the_main_character_3.png";
  Build({"file payload\\",
         "message \"Extracting data\\graphics\\characters\\portraits\\of\\the\\second\\chapter\\"
         "and\\its\\many\\side\\quests\\" +
             platform::WideToAnsi(WideString(file.begin(), file.end())) + "\""});
  for (const std::uint32_t dpi : {96u, 144u}) {
    SCOPED_TRACE(dpi);
    std::optional<WizardDriver> wizard;
    {
      const Dpi display(dpi);
      wizard.emplace(Setup());
    }
    ASSERT_TRUE(wizard->Found());
    ASSERT_TRUE(NextUntil(*wizard, L"Ready to install"));
    wizard->Press(wizard->ButtonAt(2));
    ASSERT_TRUE(Finished(*wizard));
    // The installing page has gone; its controls keep what they showed.
    const HWND status = wizard->Label(L"Extracting data\\");
    ASSERT_NE(status, nullptr) << "the status line shows the message";
    const std::wstring shown = WizardDriver::Text(status);
    RECT line;
    ::GetClientRect(status, &line);
    EXPECT_LE(WizardDriver::TextWidth(status, shown), line.right) << "the text passes its line";
    EXPECT_NE(shown.find(L"\u2026"), std::wstring::npos);
    EXPECT_EQ(shown.rfind(L"\\" + file), shown.size() - file.size() - 1) << "the file's name whole";
    const HWND gauge = wizard->Control(L"QvpGradGauge", false);
    ASSERT_NE(gauge, nullptr);
    RECT bar, page;
    ::GetWindowRect(gauge, &bar);
    ::GetWindowRect(::GetParent(gauge), &page);
    EXPECT_TRUE(bar.left >= page.left && bar.right <= page.right && bar.bottom <= page.bottom);
    wizard->Key(VK_RETURN);
    EXPECT_EQ(wizard->ExitCode(), 0);
    EXPECT_TRUE(Uninstall());
  }
}

// The folder is made by the installation: the free space shown is its
// drive's, on the folder page as on the ready page, for a typed folder too.
TEST_F(WizardPages, FreeSpaceOfAFolderNotMadeYet) {
  Build({"file payload\\"});
  WizardDriver wizard(Setup());
  ASSERT_TRUE(wizard.Found());
  ASSERT_TRUE(NextUntil(wizard, L"Installation folder"));
  const auto spaceShown = [&] {
    const std::wstring texts = wizard.PageTexts();
    const std::size_t at = texts.find(L"Space available: ");
    return at != std::wstring::npos && at + 17 < texts.size() && iswdigit(texts[at + 17]);
  };
  EXPECT_FALSE(platform::FolderExists(target));
  EXPECT_TRUE(wizard.WaitFor(spaceShown, 5000)) << wizard.PageTexts();
  ASSERT_TRUE(wizard.Type(wizard.Control(L"Edit"), Wide(work + "\\not\\made\\yet")));
  EXPECT_TRUE(wizard.WaitFor(spaceShown, 5000)) << wizard.PageTexts();
  ASSERT_TRUE(NextUntil(wizard, L"Ready to install"));
  EXPECT_TRUE(spaceShown()) << wizard.PageTexts();
  Quit(wizard);
}

// A setup without a change log has no change log page, forwards or back.
TEST_F(WizardPages, NoChangesPageWithoutAChangelog) {
  Build({"file payload\\"});
  WizardDriver wizard(Setup());
  ASSERT_TRUE(wizard.Found());
  ASSERT_TRUE(Shows(wizard, L"Welcome to Page Test"));
  wizard.Press(wizard.ButtonAt(2));
  ASSERT_TRUE(wizard.WaitFor([&] { return !Shows(wizard, L"Welcome to Page Test"); }, 10000));
  EXPECT_TRUE(Shows(wizard, L"Choose a language")) << wizard.PageTexts();
  EXPECT_FALSE(Shows(wizard, L"What's new"));
  EXPECT_EQ(wizard.Control(L"RICHEDIT50W"), nullptr);
  wizard.Press(wizard.ButtonAt(1));
  EXPECT_TRUE(wizard.WaitFor([&] { return Shows(wizard, L"Welcome to Page Test"); }, 10000))
      << wizard.PageTexts();
  EXPECT_FALSE(WizardDriver::Shown(wizard.ButtonAt(1))) << "no Back before the first page shown";
  Quit(wizard);
}

// Enter alone installs and uninstalls: it presses Next, Install, Finish and
// the uninstaller's buttons, wherever the focus is.
TEST_F(WizardPages, EnterPressesTheDefaultButtonOfEveryPage) {
  Build({"file payload\\"});
  {
    WizardDriver wizard(Setup());
    ASSERT_TRUE(wizard.Found());
    for (const wchar_t* page : {L"Choose a language", L"Installation folder", L"Ready to install"}) {
      wizard.Key(VK_RETURN);
      ASSERT_TRUE(wizard.WaitFor([&] { return Shows(wizard, page); }, 10000)) << wizard.PageTexts();
    }
    EXPECT_EQ(WizardDriver::Text(wizard.ButtonAt(2)), L"Install");
    wizard.Key(VK_RETURN);
    ASSERT_TRUE(Finished(wizard));
    EXPECT_TRUE(wizard.IsFocused(wizard.ButtonAt(3))) << "Finish has the focus";
    wizard.Key(VK_RETURN);
    EXPECT_EQ(wizard.ExitCode(10000), 0) << "Enter presses Finish";
  }
  ASSERT_TRUE(platform::FileExists(target + "\\data\\levels.dat"));
  {
    WizardDriver wizard(L"\"" + Wide(InstalledUninstaller()) + L"\"");
    ASSERT_TRUE(wizard.Found());
    wizard.Key(VK_RETURN);
    ASSERT_TRUE(wizard.WaitFor([&] { return Shows(wizard, L"has been removed"); })) << wizard.PageTexts();
    wizard.Key(VK_RETURN);
    EXPECT_EQ(wizard.ExitCode(10000), 0) << "Enter presses the uninstaller's Finish";
  }
  EXPECT_FALSE(platform::FileExists(target + "\\data\\levels.dat"));
}

// Every button of every page fits its text, in every shipped language: the
// language button, Back, Next, Install, Cancel and Finish.
TEST_F(WizardPages, ButtonsFitTheirTextInEveryShippedLanguage) {
  Build({"file payload\\"}, {std::begin(kShippedLanguages), std::end(kShippedLanguages)});
  for (const char* language : kShippedLanguages) {
    SCOPED_TRACE(language);
    WizardDriver wizard(Setup(L"/LANG=" + Wide(language)));
    ASSERT_TRUE(wizard.Found());
    const auto fitting = [&] {
      for (int i = 0; i < 4; ++i) {
        const HWND button = wizard.ButtonAt(i);
        if (!WizardDriver::Shown(button)) continue;
        EXPECT_TRUE(WizardDriver::FitsItsText(button))
            << "button " << i << " on a page of "
            << platform::WideToAnsi(WideString(wizard.Caption().begin(), wizard.Caption().end()));
      }
    };
    for (int page = 0; page < 4; ++page) {
      fitting();
      const std::wstring shown = wizard.PageTexts();
      wizard.Key(VK_RETURN);
      ASSERT_TRUE(wizard.WaitFor([&] { return wizard.PageTexts() != shown; }, 10000));
    }
    ASSERT_TRUE(wizard.WaitFor([&] { return !WizardDriver::Shown(wizard.ButtonAt(2)); }));
    fitting();  // the finish page
    wizard.Press(wizard.ButtonAt(3));
    EXPECT_EQ(wizard.ExitCode(), 0);
    ASSERT_TRUE(Uninstall());
  }
}

// However the folder is typed (a closing backslash, a doubled one), the
// registered values name it in one form, as /D= does.
TEST_F(WizardPages, OneFolderFormInTheRegistry) {
  Build({"file payload\\"});
  const auto registered = [&](const char* how) {
    SCOPED_TRACE(how);
    const std::optional<platform::RegistryKey> key = Registration();
    ASSERT_TRUE(key);
    EXPECT_EQ(key->ReadString("InstallLocation"), target);
    EXPECT_EQ(key->ReadString("UninstallString"), "\"" + InstalledUninstaller() + "\"");
    EXPECT_EQ(key->ReadString("DisplayIcon"), InstalledUninstaller());
  };
  const AnsiString doubled = work + "\\\\Target";
  for (const AnsiString& typed : {target + "\\", doubled}) {
    SCOPED_TRACE(typed);
    WizardDriver wizard(Setup());
    ASSERT_TRUE(wizard.Found());
    ASSERT_TRUE(NextUntil(wizard, L"Installation folder"));
    ASSERT_TRUE(wizard.Type(wizard.Control(L"Edit"), Wide(typed)));
    ASSERT_TRUE(NextUntil(wizard, L"Ready to install")) << wizard.PageTexts();
    wizard.Press(wizard.ButtonAt(2));
    ASSERT_TRUE(Finished(wizard));
    wizard.Press(wizard.ButtonAt(3));
    EXPECT_EQ(wizard.ExitCode(), 0);
    registered(typed.c_str());
    ASSERT_TRUE(Uninstall());
  }
  ASSERT_EQ(test::RunChild({work + "\\PageSetup.exe", "/S", "/D=" + target + "\\"}).ExitCode, 0);
  registered("/D=");
}

// The license page: Next waits for "I accept", through real clicks; the
// choice is kept on the way back; /S accepts.
TEST_F(WizardPages, LicenseBlocksNextUntilAccepted) {
  test::WriteWholeFile(work + "\\license.txt", test::TextBytes("The terms of Page Test.\r\n"));
  Build({"license license.txt", "file payload\\"});
  {
    WizardDriver wizard(Setup());
    ASSERT_TRUE(wizard.Found());
    const HWND next = wizard.ButtonAt(2);
    wizard.Press(next);
    ASSERT_TRUE(wizard.WaitFor([&] { return Shows(wizard, L"License agreement"); }, 10000))
        << wizard.PageTexts();
    EXPECT_NE(WizardDriver::Text(wizard.Control(L"RICHEDIT50W")).find(L"The terms of Page Test."),
              std::wstring::npos);
    EXPECT_FALSE(WizardDriver::Enabled(next)) << "nothing accepted yet";
    EXPECT_TRUE(wizard.Screenshot("license.png")) << "the page renders";
    const HWND accept = wizard.Button(L"I accept the agreement");
    const HWND decline = wizard.Button(L"I do not accept the agreement");
    ASSERT_TRUE(accept && decline);
    wizard.Press(accept);
    EXPECT_TRUE(wizard.WaitFor([&] { return WizardDriver::Enabled(next); }, 5000));
    wizard.Press(decline);
    EXPECT_TRUE(wizard.WaitFor([&] { return !WizardDriver::Enabled(next); }, 5000));
    wizard.Key(VK_RETURN);
    ::Sleep(300);
    EXPECT_TRUE(Shows(wizard, L"License agreement")) << "Enter waits too";
    wizard.Press(accept);
    ASSERT_TRUE(wizard.WaitFor([&] { return WizardDriver::Enabled(next); }, 5000));
    wizard.Press(next);
    ASSERT_TRUE(wizard.WaitFor([&] { return Shows(wizard, L"Choose a language"); }, 10000));
    EXPECT_EQ(::SendMessageW(wizard.Button(L"English"), BM_GETCHECK, 0, 0), BST_CHECKED)
        << "the license's choice leaves the language page's alone";
    wizard.Press(wizard.ButtonAt(1));
    ASSERT_TRUE(wizard.WaitFor([&] { return Shows(wizard, L"License agreement"); }, 10000));
    EXPECT_TRUE(WizardDriver::Enabled(next)) << "accepted stays accepted";
    Quit(wizard);
  }
  EXPECT_FALSE(platform::FolderExists(target));
  EXPECT_EQ(test::RunChild({work + "\\PageSetup.exe", "/S"}).ExitCode, 0);
  EXPECT_TRUE(platform::FileExists(target + "\\data\\levels.dat")) << "/S accepts";
}

// The finish page's box starts the program after Finish (a real click)
// when checked, as it is at first, and not once cleared; /S starts it only
// when its line says "unattended".
TEST_F(WizardPages, RunAfterFinishingStartsTheProgramWhenChecked) {
  const AnsiString mark = work + "\\ran.txt";
  const std::string line = "runafter \"$SYSDIR\\cmd.exe\" \"/c echo ran> \"\"" + mark + "\"\"\"";
  Build({"file payload\\", line});
  const auto started = [&](bool expected) {
    // A program that was not started has had the time to write its mark too.
    for (int i = 0; i < (expected ? 200 : 20) && !platform::FileExists(mark); ++i) ::Sleep(100);
    return platform::FileExists(mark);
  };
  for (const bool run : {true, false}) {
    SCOPED_TRACE(run);
    WizardDriver wizard(Setup());
    ASSERT_TRUE(wizard.Found());
    ASSERT_TRUE(NextUntil(wizard, L"Ready to install"));
    wizard.Press(wizard.ButtonAt(2));
    ASSERT_TRUE(Finished(wizard));
    EXPECT_TRUE(wizard.Screenshot("finish-run.png")) << "the page renders";
    const HWND box = wizard.Button(L"Start Page Test now");
    ASSERT_NE(box, nullptr) << "the box is on the finish page";
    EXPECT_EQ(::SendMessageW(box, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_FALSE(platform::FileExists(mark)) << "nothing started before Finish";
    if (!run) {
      wizard.Press(box);
      ASSERT_TRUE(
          wizard.WaitFor([&] { return ::SendMessageW(box, BM_GETCHECK, 0, 0) == BST_UNCHECKED; }, 5000));
    }
    wizard.Press(wizard.ButtonAt(3));
    EXPECT_EQ(wizard.ExitCode(), 0);
    EXPECT_EQ(started(run), run);
    ::DeleteFileA(mark.c_str());
    ASSERT_TRUE(Uninstall());
  }
  ASSERT_EQ(test::RunChild({work + "\\PageSetup.exe", "/S"}).ExitCode, 0);
  EXPECT_FALSE(started(false)) << "/S starts nothing unless asked";
  ASSERT_TRUE(Uninstall());
  Build({"file payload\\", line + " unattended"});
  ASSERT_EQ(test::RunChild({work + "\\PageSetup.exe", "/S"}).ExitCode, 0);
  EXPECT_TRUE(started(true)) << "asked for, /S starts it";
}

// Components and tasks through real clicks: a component and a task cleared
// on the components page leave their files, shortcut and value out, the
// space required follows the boxes, the fixed component cannot be cleared;
// the next setup of the product offers the choices made; /COMPONENTS= and
// /TASKS= with /S make the same installation; the uninstaller removes it all.
TEST_F(WizardPages, ComponentsAndTasksChooseWhatIsInstalled) {
  test::MakeFolders(work + "\\music");
  test::WriteWholeFile(work + "\\music\\theme.ogg", test::NoiseBytes(3 << 20, 3));
  const AnsiString link =
      platform::SpecialFolderPath(platform::SpecialFolder::Desktop) + "\\" + unique + ".lnk";
  const AnsiString settings = "Software\\" + unique;
  Build({"component game \"The whole game\" fixed", "component music \"Soundtrack\" on \"The game's music\"",
         "task desktop \"A desktop shortcut\"", "task remember \"Remember the folder\"", "file payload\\",
         "chosen music", "file music\\ music", "endchosen", "chosen desktop",
         "createshortcut \"$DESKTOP\\" + unique + ".lnk\" \"$INSTDIR\\game.exe\" \"\"", "endchosen",
         "chosen remember", "writeregstr HKCU \"" + settings + "\" Folder \"$INSTDIR\"", "endchosen"});
  const auto checked = [](HWND box) { return ::SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED; };
  const auto installed = [&] {
    const auto key =
        platform::RegistryKey::Open(platform::RegRoot::CurrentUser, settings, platform::KeyAccess::Read);
    std::string found;
    if (platform::FileExists(target + "\\game.exe")) found += "game ";
    if (platform::FileExists(target + "\\music\\theme.ogg")) found += "music ";
    if (platform::FileExists(link)) found += "link ";
    if (key && key->ValueExists("Folder")) found += "value ";
    return found;
  };
  const auto recorded = [&](const char* name) {
    const auto key = Registration();
    return key && key->ValueExists(name) ? key->ReadString(name) : AnsiString("<none>");
  };
  {
    WizardDriver wizard(Setup());
    ASSERT_TRUE(wizard.Found());
    ASSERT_TRUE(NextUntil(wizard, L"Components")) << wizard.PageTexts();
    const HWND game = wizard.Button(L"The whole game");
    const HWND music = wizard.Button(L"Soundtrack");
    const HWND desktop = wizard.Button(L"A desktop shortcut");
    ASSERT_TRUE(game && music && desktop && wizard.Button(L"Remember the folder"));
    EXPECT_TRUE(checked(game) && !WizardDriver::Enabled(game)) << "the fixed component: checked and greyed";
    EXPECT_TRUE(checked(music) && checked(desktop));
    EXPECT_TRUE(Shows(wizard, L"3.00 MB")) << wizard.PageTexts();
    EXPECT_TRUE(Shows(wizard, L"Additional tasks"));
    EXPECT_TRUE(wizard.Screenshot("components.png")) << "the page renders";
    wizard.Press(game);
    const std::wstring before = wizard.PageTexts();
    wizard.Press(music);
    ASSERT_TRUE(wizard.WaitFor([&] { return !checked(music); }, 5000));
    EXPECT_TRUE(wizard.WaitFor([&] { return wizard.PageTexts() != before; }, 5000))
        << "the space required follows the boxes";
    EXPECT_TRUE(Shows(wizard, L"The game's music")) << "the description of the box clicked";
    EXPECT_TRUE(checked(game)) << "a click on the fixed component does nothing";
    wizard.Press(desktop);
    ASSERT_TRUE(wizard.WaitFor([&] { return !checked(desktop); }, 5000));
    ASSERT_TRUE(NextUntil(wizard, L"Ready to install"));
    wizard.Press(wizard.ButtonAt(2));
    ASSERT_TRUE(Finished(wizard));
    wizard.Press(wizard.ButtonAt(3));
    EXPECT_EQ(wizard.ExitCode(), 0);
  }
  EXPECT_EQ(installed(), "game value ");
  EXPECT_EQ(recorded("Components"), "game");
  EXPECT_EQ(recorded("Tasks"), "remember");
  {
    // The product installed: its next setup offers the choices made.
    WizardDriver wizard(Setup());
    ASSERT_TRUE(wizard.Found());
    ASSERT_TRUE(NextUntil(wizard, L"Components")) << wizard.PageTexts();
    EXPECT_FALSE(checked(wizard.Button(L"Soundtrack")));
    EXPECT_FALSE(checked(wizard.Button(L"A desktop shortcut")));
    EXPECT_TRUE(checked(wizard.Button(L"Remember the folder")));
    Quit(wizard);
  }
  ASSERT_TRUE(Uninstall());
  EXPECT_EQ(installed(), "");
  const test::ChildResult unattended =
      test::RunChild({work + "\\PageSetup.exe", "/S", "/COMPONENTS=game", "/TASKS=remember"});
  ASSERT_EQ(unattended.ExitCode, 0) << unattended.Stderr;
  EXPECT_EQ(installed(), "game value ");
  // Chosen again, the rest comes; the uninstaller removes what either run wrote.
  ASSERT_EQ(test::RunChild({work + "\\PageSetup.exe", "/S", "/COMPONENTS=music", "/TASKS=desktop"}).ExitCode,
            0);
  EXPECT_EQ(installed(), "game music link value ");
  ASSERT_TRUE(Uninstall());
  EXPECT_EQ(installed(), "");
}

}  // namespace
}  // namespace qvp
