// The demo product's setup and uninstaller, walked page by page under Wine
// through their real windows: captions and button states per page, the
// folder edit's drive rules, the question on Cancel, the installation and
// the uninstallation with their results on disk.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/file.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "support/child_process.h"
#include "support/scratch.h"
#include "texts/languages.h"
#include "win/wizard_driver.h"

namespace qvp {
namespace {

using test::WizardDriver;

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

class Wizard : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(test::BuilderPath().empty()) << "run with --builder=PATH";
    work = platform::TempFolder() + test::UniqueName("wizard");
    target = work + "\\Target";
    test::MakeFolders(work);
    const std::string sources = QVP_TEST_SOURCE_DIR;
    // The languages and the layout sets are the ones beside the builder.
    const test::ChildResult built = test::RunChild({test::BuilderPath(), sources + "/examples/demo/demo.qvs",
                                                    "-o", work + "\\DemoSetup.exe", "--stub",
                                                    test::StubPath(), "--finaliser", test::FinaliserPath()});
    ASSERT_EQ(built.ExitCode, 0) << built.Stderr;
  }
  void TearDown() override { test::RemoveTree(work); }
  std::wstring Setup() const { return L"\"" + Wide(work) + L"\\DemoSetup.exe\" /D=" + Wide(target); }

  AnsiString work, target;
};

TEST_F(Wizard, CancelAsksAndNoKeepsTheWindow) {
  WizardDriver wizard(Setup());
  ASSERT_TRUE(wizard.Found());
  wizard.Key(VK_ESCAPE);  // Esc is Cancel
  std::wstring question;
  ASSERT_TRUE(wizard.Answer(IDNO, &question));
  EXPECT_NE(question.find(L"Quit anyway?"), std::wstring::npos) << question;
  ::Sleep(300);
  EXPECT_TRUE(::IsWindowVisible(wizard.Window())) << "\"No\" keeps the wizard";
  wizard.Press(wizard.ButtonAt(3));
  ASSERT_TRUE(wizard.Answer(IDYES));
  EXPECT_EQ(wizard.ExitCode(), 0);
  EXPECT_FALSE(platform::FolderExists(target)) << "nothing installed";
}

TEST_F(Wizard, InstallsAndUninstallsPageByPage) {
  {
    WizardDriver wizard(Setup());
    ASSERT_TRUE(wizard.Found());
    EXPECT_EQ(wizard.Caption(), L" Qvp Demo Product");
    HWND back = wizard.ButtonAt(1), next = wizard.ButtonAt(2), cancel = wizard.ButtonAt(3);
    EXPECT_FALSE(WizardDriver::Shown(back)) << "no Back on the first page";
    EXPECT_EQ(WizardDriver::Text(next), L"&Next >");
    EXPECT_EQ(WizardDriver::Text(cancel), L"Cancel");
    EXPECT_NE(wizard.PageTexts().find(L"Welcome to Qvp Demo Product"), std::wstring::npos)
        << wizard.PageTexts();
    EXPECT_TRUE(wizard.Screenshot("wizard-1-welcome.png")) << "the page renders";
    // German re-captions the buttons and the page, chosen from the menu with a
    // click and the keys; English brings them back.
    ASSERT_TRUE(wizard.ChooseLanguageByMenu(1)) << "the language menu opens on a click";
    EXPECT_TRUE(wizard.WaitFor([&] { return WizardDriver::Text(next) == L"&Weiter >"; }, 5000));
    EXPECT_EQ(WizardDriver::Text(cancel), L"Abbrechen");
    EXPECT_EQ(WizardDriver::Text(wizard.ButtonAt(0)), L"Deutsch");
    EXPECT_NE(wizard.PageTexts().find(L"Willkommen bei Qvp Demo Product"), std::wstring::npos)
        << wizard.PageTexts();
    EXPECT_TRUE(wizard.Screenshot("wizard-1-welcome-german.png")) << "the page renders";
    ASSERT_TRUE(wizard.ChooseLanguageByKeys(0))
        << "Shift+Tab reaches the language button, Space opens its menu";
    EXPECT_TRUE(wizard.WaitFor([&] { return WizardDriver::Text(next) == L"&Next >"; }, 5000));

    // Enter presses Next, where the focus starts: the license, then the change
    // log. Alt+B goes back, Alt+N on again.
    wizard.Key(VK_RETURN);
    ASSERT_TRUE(wizard.WaitFor([&] { return wizard.Button(L"I accept the agreement") != nullptr; }));
    wizard.Press(wizard.Button(L"I accept the agreement"));
    ASSERT_TRUE(wizard.WaitFor([&] { return WizardDriver::Enabled(next); }, 5000));
    wizard.Key(VK_RETURN);
    const auto changes = [&] {
      return WizardDriver::Text(wizard.Control(L"RICHEDIT50W")).find(L"The first release.") !=
             std::wstring::npos;
    };
    ASSERT_TRUE(wizard.WaitFor(changes));
    wizard.Key('B', true);
    ASSERT_TRUE(wizard.WaitFor([&] { return wizard.Button(L"I accept the agreement") != nullptr; }, 5000));
    wizard.Key('N', true);
    ASSERT_TRUE(wizard.WaitFor(changes, 5000)) << wizard.PageTexts();

    // The language page: the product is told the one picked.
    wizard.Press(next);
    ASSERT_TRUE(wizard.WaitFor([&] { return wizard.Button(L"Deutsch") != nullptr; }));
    // One option per language, by its own name: a click on Russian checks it and clears English.
    ASSERT_NE(wizard.Button(L"\u0420\u0443\u0441\u0441\u043A\u0438\u0439"), nullptr) << wizard.PageTexts();
    wizard.Press(wizard.Button(L"\u0420\u0443\u0441\u0441\u043A\u0438\u0439"));
    EXPECT_TRUE(wizard.WaitFor(
        [&] { return ::SendMessageW(wizard.Button(L"English"), BM_GETCHECK, 0, 0) == BST_UNCHECKED; }, 5000));
    wizard.Press(next);
    ASSERT_TRUE(wizard.WaitFor([&] { return WizardDriver::Shown(wizard.Control(L"Edit")); }));
    HWND edit = wizard.Control(L"Edit");
    EXPECT_EQ(WizardDriver::Text(edit), Wide(target));
    EXPECT_TRUE(WizardDriver::Shown(back));
    // A CD-ROM folder is refused, a fixed drive taken again.
    EXPECT_TRUE(wizard.Type(edit, L"R:\\Games"));
    EXPECT_TRUE(wizard.WaitFor([&] { return !WizardDriver::Enabled(next); }, 5000));
    // The rule /D= follows holds here too, and the page says why Next waits.
    const struct {
      const wchar_t* folder;
      const wchar_t* why;
    } refused[] = {{L"C:\\Program Files\\..\\Windows", L"is not a full path on a drive"},
                   {L"Games\\Product", L"is not a full path on a drive"},
                   {L"C:\\Windows", L"is a folder of the system itself"},
                   {L"C:\\", L"is the root of a drive"},
                   {L"C:\\Games\\nul.txt", L"names a device"}};
    for (const auto& r : refused) {
      EXPECT_TRUE(wizard.Type(edit, r.folder));
      EXPECT_TRUE(wizard.WaitFor([&] { return wizard.PageTexts().find(r.why) != std::wstring::npos; }, 5000))
          << wizard.PageTexts();
      EXPECT_FALSE(WizardDriver::Enabled(next));
    }
    EXPECT_TRUE(wizard.Screenshot("wizard-2-folder-refused.png")) << "the page renders";
    EXPECT_TRUE(wizard.Type(edit, Wide(target)));
    EXPECT_TRUE(wizard.WaitFor([&] { return WizardDriver::Enabled(next); }, 5000));
    // Tab reaches the tree, which shows the nearest folder there is (the
    // work folder); Left goes up to its parent, and the edit follows.
    HWND tree = wizard.Control(L"SysTreeView32");
    wizard.Key(VK_TAB);
    ASSERT_TRUE(wizard.WaitFor([&] { return wizard.IsFocused(tree); }, 5000));
    wizard.Key(VK_LEFT);
    const std::wstring temp = Wide(platform::TempFolder());
    EXPECT_TRUE(wizard.WaitFor(
        [&] { return ::lstrcmpiW(WizardDriver::Text(edit).c_str(), temp.c_str()) == 0; }, 5000))
        << "the edit shows "
        << platform::WideToAnsi(WideString(WizardDriver::Text(edit).begin(), WizardDriver::Text(edit).end()));
    EXPECT_TRUE(WizardDriver::Enabled(next));
    EXPECT_TRUE(wizard.Type(edit, Wide(target)));
    EXPECT_TRUE(wizard.WaitFor([&] { return WizardDriver::Enabled(next); }, 5000));
    EXPECT_TRUE(wizard.Screenshot("wizard-2-folder.png")) << "the page renders";

    // The components: the fixed game greyed, the read-me and the desktop shortcut chosen.
    wizard.Press(next);
    ASSERT_TRUE(wizard.WaitFor([&] { return wizard.Button(L"Read-me") != nullptr; }));
    EXPECT_FALSE(WizardDriver::Enabled(wizard.Button(L"Qvp Demo Product")));
    EXPECT_TRUE(wizard.Screenshot("wizard-2-components.png")) << "the page renders";

    // Ready to install: Next reads Install.
    wizard.Press(next);
    ASSERT_TRUE(wizard.WaitFor([&] { return WizardDriver::Text(next) == L"Install"; }));
    EXPECT_NE(wizard.PageTexts().find(L"Space available: "), std::wstring::npos) << wizard.PageTexts();
    wizard.Press(next);
    // The installation runs, then the finish page: Finish closes at once.
    ASSERT_TRUE(wizard.WaitFor([&] { return WizardDriver::Text(cancel) == L"Finish"; }));
    EXPECT_FALSE(WizardDriver::Shown(next));
    EXPECT_FALSE(WizardDriver::Shown(back));
    EXPECT_NE(wizard.PageTexts().find(L"Qvp Demo Product has been installed."), std::wstring::npos)
        << wizard.PageTexts();
    EXPECT_TRUE(wizard.Screenshot("wizard-3-finish.png")) << "the page renders";
    wizard.Press(cancel);
    EXPECT_EQ(wizard.ExitCode(), 0);
  }
  EXPECT_TRUE(platform::FileExists(target + "\\docs\\readme.txt"));
  EXPECT_TRUE(platform::FileExists(target + "\\data\\levels.dat"));
  const AnsiString uninstaller = target + "\\Demo_Uninstall.exe";
  ASSERT_TRUE(platform::FileExists(uninstaller));
  {
    const auto key = platform::RegistryKey::Open(platform::RegRoot::CurrentUser, "Software\\QvpDemo",
                                                 platform::KeyAccess::Read);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->ReadText("Language"), u"\u0420\u0443\u0441\u0441\u043A\u0438\u0439")
        << "the option picked on the language page, whole whatever the code page";
  }

  {
    WizardDriver wizard(L"\"" + Wide(uninstaller) + L"\"");
    ASSERT_TRUE(wizard.Found());
    EXPECT_EQ(wizard.Caption(), L" Qvp Demo Uninstall");
    HWND next = wizard.ButtonAt(2), cancel = wizard.ButtonAt(3);
    EXPECT_TRUE(wizard.Screenshot("wizard-4-uninstall.png")) << "the page renders";
    wizard.Press(next);
    ASSERT_TRUE(wizard.WaitFor([&] { return WizardDriver::Text(cancel) == L"Finish"; }));
    EXPECT_NE(wizard.PageTexts().find(L"has been removed"), std::wstring::npos) << wizard.PageTexts();
    EXPECT_TRUE(wizard.Screenshot("wizard-5-removed.png")) << "the page renders";
    wizard.Press(cancel);
    EXPECT_EQ(wizard.ExitCode(), 0);
  }
  // The finaliser removes the uninstaller and the folder once the wizard has closed.
  for (int i = 0; i < 600 && platform::FolderExists(target); ++i) ::Sleep(100);
  EXPECT_FALSE(platform::FolderExists(target));
  const auto key = platform::RegistryKey::Open(platform::RegRoot::CurrentUser, "Software\\QvpDemo",
                                               platform::KeyAccess::Read);
  EXPECT_FALSE(key && key->ValueExists("InstallPath"));
}

// Every language shipped beside the builder, named with /LANG=: the welcome
// page renders in it (Chinese, Japanese and Korean included) and the
// buttons carry its texts.
TEST_F(Wizard, WelcomePageInEveryShippedLanguage) {
  const std::filesystem::path folder = std::filesystem::path(QVP_TEST_SOURCE_DIR) / "languages";
  int shown = 0;
  for (const auto& item : std::filesystem::directory_iterator(folder)) {
    if (item.path().extension() != ".wri") continue;
    const std::string name = item.path().stem().string();
    SCOPED_TRACE(name);
    const Buffer file = test::ReadWholeFile(item.path().string());
    texts::TLanguages languages;
    languages.AddLanguage(file.data(), file.size());
    languages.CurrentIndex = 0;
    const auto text = [&](std::uint16_t number) {
      const WideString found = languages.GetText(number);
      return std::wstring(found.begin(), found.end());
    };
    WizardDriver wizard(L"\"" + Wide(work) + L"\\DemoSetup.exe\" /LANG=" + Wide(name) + L" /D=" +
                        Wide(target));
    ASSERT_TRUE(wizard.Found());
    HWND next = wizard.ButtonAt(2);
    EXPECT_TRUE(wizard.WaitFor([&] { return WizardDriver::Text(next) == text(texts::kTextNext); }, 5000))
        << "the Next button reads the language's own text";
    EXPECT_EQ(WizardDriver::Text(wizard.ButtonAt(3)), text(texts::kTextCancel));
    const WideString name0 = languages.Language(0).Name;
    EXPECT_EQ(WizardDriver::Text(wizard.ButtonAt(0)), std::wstring(name0.begin(), name0.end()));
    EXPECT_TRUE(wizard.Screenshot("welcome-" + name + ".png")) << "the page renders";
    wizard.Press(wizard.ButtonAt(3));
    ASSERT_TRUE(wizard.Answer(IDYES));
    EXPECT_EQ(wizard.ExitCode(), 0);
    ++shown;
  }
  EXPECT_GE(shown, 12);
  EXPECT_FALSE(platform::FolderExists(target)) << "nothing installed";
}

// The shipped pages at 144 DPI (set in Wine's registry for the setup
// started after it): the window and every page 1.5 times as large, and all
// of them render.
TEST_F(Wizard, PagesAt144Dpi) {
  std::optional<platform::RegistryKey> desktop = platform::RegistryKey::Open(
      platform::RegRoot::CurrentUser, "Control Panel\\Desktop", platform::KeyAccess::Create);
  ASSERT_TRUE(desktop);
  const std::optional<std::uint32_t> before = desktop->ReadInteger("LogPixels");
  ASSERT_TRUE(desktop->WriteInteger("LogPixels", 144));
  {
    WizardDriver wizard(Setup());
    if (before)
      desktop->WriteInteger("LogPixels", *before);
    else
      desktop->DeleteValue("LogPixels");
    ASSERT_TRUE(wizard.Found());
    RECT client;
    ::GetClientRect(wizard.Window(), &client);
    EXPECT_EQ(client.right, 867);
    EXPECT_EQ(client.bottom, 620);
    HWND next = wizard.ButtonAt(2);
    // In German first, then in English page by page.
    ASSERT_TRUE(wizard.ChooseLanguageByMenu(1));
    ASSERT_TRUE(wizard.WaitFor([&] { return WizardDriver::Text(next) == L"&Weiter >"; }, 5000));
    EXPECT_TRUE(wizard.Screenshot("144-welcome-german.png")) << "the German page renders";
    ASSERT_TRUE(wizard.ChooseLanguageByKeys(0));
    ASSERT_TRUE(wizard.WaitFor([&] { return WizardDriver::Text(next) == L"&Next >"; }, 5000));
    const char* pages[] = {"144-welcome.png", "144-license.png",    "144-changes.png", "144-language.png",
                           "144-folder.png",  "144-components.png", "144-ready.png"};
    for (std::size_t i = 0; i < std::size(pages); ++i) {
      if (const HWND accept = wizard.Button(L"I accept the agreement")) {
        wizard.Press(accept);
        ASSERT_TRUE(wizard.WaitFor([&] { return WizardDriver::Enabled(next); }, 5000));
      }
      if (i > 0) {
        const std::wstring shown = wizard.PageTexts();
        wizard.Press(next);
        ASSERT_TRUE(wizard.WaitFor([&] { return wizard.PageTexts() != shown; }, 10000)) << pages[i];
      }
      EXPECT_TRUE(wizard.Screenshot(pages[i])) << pages[i] << " renders";
    }
    EXPECT_EQ(WizardDriver::Text(next), L"Install");
    wizard.Press(wizard.ButtonAt(3));
    ASSERT_TRUE(wizard.Answer(IDYES));
    EXPECT_EQ(wizard.ExitCode(), 0);
  }
  desktop.reset();
  EXPECT_FALSE(platform::FolderExists(target)) << "nothing installed";
}

}  // namespace
}  // namespace qvp
