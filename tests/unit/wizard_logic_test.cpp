// The wizard's handlers against a window without windows: what each page
// type does on arrival, the question on closing, the language choice, and a
// setup without pages.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <set>

#include "app/wizard.h"
#include "archive/pak.h"
#include "base/errors.h"
#include "base/text.h"
#include "commands/command.h"
#include "diagnostics/error_log.h"
#include "engine/path_vars.h"
#include "engine/run_state.h"
#include "platform/file.h"
#include "platform/system.h"
#include "support/recording_channel.h"
#include "support/scratch.h"
#include "support/setup_builder.h"
#include "texts/languages.h"
#include "ui/headless/recording_frame.h"
#include "uninstall/uninstall_list.h"

namespace qvp::app {
namespace {

Buffer Bytes(const std::string& text) { return Buffer(text.begin(), text.end()); }

class WizardLogic : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& lines :
         {std::vector<WideString>{u"English", u"0409", u"7 Free: <%SPACEAVA%>", u"13 Next >", u"15 Install",
                                  u"16 Finish", u"27 Quit?", u"28 Quit Setup"},
          std::vector<WideString>{u"Deutsch", u"0407", u"13 Weiter >", u"16 Fertig"}}) {
      const Buffer file = test::LanguageFile(lines);
      run.Languages.AddLanguage(file.data(), file.size());
    }
    run.Languages.CurrentIndex = 0;
    archive::TSetupInfo& info = run.SetupInfoFile.Info;
    info.SetupName = "Demo";
    run.SetInstallFolder(platform::TempFolder() + test::UniqueName("wizard-target"));
  }

  void Open(const std::vector<test::SetupEntry>& entries) {
    test::BuildSetup(setup.Path(), entries);
    run.SetupArchive = std::make_unique<archive::TPak>(setup.Path());
  }

  test::ScratchFile setup{"wizard", ".exe"};
  ui::RecordingFrame frame;
  // Last: it lets go of the setup's file before the file goes.
  engine::TSetupRun run;
};

TEST_F(WizardLogic, EveryPageTypeOnArrival) {
  Open({{"Pages.txt", 0,
         Bytes("[pages]\rwelcome.txt\rlanguage.txt\rfolder.txt\rpatch.txt\rpatching.txt\rfinish.txt\r"
               "[pagetypes]\rwelcome\rlanguageselection\rinstalldir\rpatch\rpatching\rfinish\r")},
        {"welcome.txt", 0, Bytes("[Hello]\rtype=tlabel\rcaption=hello\r")},
        {"language.txt", 0,
         Bytes("[PickEnglish]\rtype=tradio\rcaption=English\r[PickGerman]\rtype=tradio\rcaption=German\r"
               "checked=true\r")},
        {"folder.txt", 0, Bytes("[InstallDir_Edit]\rtype=tedit\r")},
        {"patch.txt", 0, Bytes("[SpaceAvalible]\rtype=tlabel\r")},
        {"patching.txt", 0,
         Bytes("[Patching_StatusLabel]\rtype=tlabel\r[Patching_ProgressBar]\rtype=tprogressbar\r")},
        {"finish.txt", 0,
         Bytes("[FinishText]\rtype=tlabel\rcaption=done\r[Finish_Run]\rtype=tcheckbox\rchecked=true\r")}});
  // A program to offer on the finish page (the table as start-up fills it).
  if (commands::CommandList().Count() == 0) commands::RegisterCommands(commands::CommandList());
  run.CompiledLines.Lines.push_back(
      {commands::CommandList().Find("runafter") + 1, {"$TEMP\\game.exe"}, 1, 0});
  TFrmMain wizard(run, frame);
  ASSERT_TRUE(wizard.SetPagesUp());
  EXPECT_EQ(frame.Caption, u" Demo");
  EXPECT_EQ(frame.MenuItems, (std::vector<WideString>{u"English", u"Deutsch"}));
  EXPECT_EQ(frame.LanguageButton().Text(), u"English");
  const AnsiString folder = run.InstallFolder();
  EXPECT_EQ(wizard.Named().InstallDirEdit->Text(), platform::AnsiToWide(folder));

  // Closing on an ordinary page asks; "No" keeps the wizard.
  frame.AnswerYes = false;
  EXPECT_FALSE(wizard.FormCloseQuery());
  EXPECT_EQ(frame.Questions, (std::vector<WideString>{u"Quit Setup: Quit?"}));

  wizard.LanguageChosen(1);
  EXPECT_EQ(frame.NextButton().Text(), u"Weiter >");
  EXPECT_EQ(frame.CheckedItem, 1);
  wizard.LanguageChosen(0);

  wizard.NextButtonClick();  // the language selection page
  wizard.NextButtonClick();  // the folder page: the edit gets the folder, Next stays enabled
  EXPECT_EQ(wizard.Pages().CurrentPage, 2);
  EXPECT_TRUE(frame.NextButton().Enabled());
  // Typed with its closing backslash, the folder is the run's without one.
  wizard.Named().InstallDirEdit->SetText(platform::AnsiToWide(IncludeTrailingSlash(folder)));
  EXPECT_EQ(run.InstallFolder(), folder);

  // One byte more than the drive has: Next is disabled on the patch page.
  run.Values.SpaceRequired = run.Values.SpaceAvailable + 1;
  wizard.NextButtonClick();
  EXPECT_EQ(frame.NextButton().Text(), u"Install");
  EXPECT_FALSE(frame.NextButton().Enabled());
  EXPECT_EQ(wizard.Named().SpaceAvailable->Text().rfind(u"Free: ", 0), 0u);
  wizard.NextButtonClick();
  EXPECT_EQ(wizard.Pages().CurrentPage, 3) << "a disabled Next does nothing";

  // Enough space: the installation runs and the finish page follows.
  run.Values.SpaceRequired = 0;
  frame.NextButton().SetEnabled(true);
  wizard.NextButtonClick();
  EXPECT_EQ(wizard.Pages().CurrentPage, 5);
  EXPECT_EQ(run.Values.LanguageSelection, "German") << "the checked radio button";
  EXPECT_EQ(frame.CancelButton().Text(), u"Finish");
  EXPECT_TRUE(wizard.Named().RunAfter->Visible()) << "the box of the program to start";
  EXPECT_TRUE(wizard.Named().RunAfter->Flag(ui::ControlFlag::Checked));
  EXPECT_FALSE(wizard.Working());
  ASSERT_FALSE(run.UninstallList.Folders.empty());
  EXPECT_EQ(run.UninstallList.Folders.front(), folder) << "recorded first";

  frame.Questions.clear();
  EXPECT_TRUE(wizard.FormCloseQuery()) << "the finish page closes without a question";
  EXPECT_TRUE(frame.Questions.empty());
  wizard.NextButtonClick();  // Next is hidden on the finish page
  EXPECT_FALSE(frame.Closed);
  wizard.CancelButtonClick();
  EXPECT_TRUE(frame.Closed);
  platform::RemoveFolder(folder);
}

// A fault inside the installation run (here, work posted to the window that
// throws while the run pumps its messages) cannot leave a window that nobody
// can close: the report names the run, and the process ends with exit code 3.
TEST_F(WizardLogic, AnErrorInTheInstallationRunEndsWithTheReport) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the wizard has a worker thread
  Open({{"Pages.txt", 0, Bytes("[pages]\rwelcome.txt\rpatching.txt\r[pagetypes]\rwelcome\rpatching\r")},
        {"welcome.txt", 0, Bytes("[Hello]\rtype=tlabel\rcaption=hello\r")},
        {"patching.txt", 0, Bytes("[Patching_StatusLabel]\rtype=tlabel\r")}});
  const AnsiString temp = platform::TempFolder();
  auto reports = [&] {
    std::set<AnsiString> names;
    for (const platform::FolderEntry& entry : platform::ListFolder(temp))
      if (entry.Name.rfind("ErrorLog", 0) == 0) names.insert(entry.Name);
    return names;
  };
  const std::set<AnsiString> before = reports();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EXIT(
      {
        diagnostics::SetErrorLogSettings({{}, true});
        TFrmMain wizard(run, frame);
        if (!wizard.SetPagesUp()) std::_Exit(10);
        frame.Post([] { throw Error("injected fault"); });
        wizard.NextButtonClick();
        std::_Exit(11);  // not reached: the run's error ends the process
      },
      ::testing::ExitedWithCode(3), "Installation Run Error: injected fault\\s+Error log: ");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  std::set<AnsiString> added;
  for (const AnsiString& name : reports())
    if (!before.count(name)) added.insert(name);
  ASSERT_EQ(added.size(), 1u) << "one report written";
  const std::string text = test::TextOf(test::ReadWholeFile(temp + *added.begin()));
  platform::RemoveFile(temp + *added.begin());
  EXPECT_NE(text.find("Installation Run"), std::string::npos) << text;
  EXPECT_NE(text.find("injected fault"), std::string::npos) << text;
}

TEST_F(WizardLogic, ASetupWithoutPagesHasNoWizard) {
  Open({{"welcome.txt", 0, Bytes("[Hello]\rtype=tlabel\r")}});
  test::RecordingChannel channel;
  run.SetChannel(&channel);
  TFrmMain wizard(run, frame);
  EXPECT_FALSE(wizard.SetPagesUp());
  run.SetChannel(nullptr);
  EXPECT_EQ(channel.Messages(), (std::vector<test::RecordingChannel::Message>{
                                    {"tell", "Missing File", "Error File Missing: Pages.txt"}}));
}

// Files in use wait for the restart: the finish page says so after its own
// text, in the chosen language, or in English where the language file is
// older than that text. A failed run says nothing of a restart.
TEST_F(WizardLogic, TheFinishPageSaysWhenTheComputerMustRestart) {
  const Buffer english =
      test::LanguageFile({u"English", u"0409", u"30 Restart to finish.", u"31 Restart to finish removing."});
  run.Languages.Clear();
  for (const Buffer& file : {english, test::LanguageFile({u"Deutsch", u"0407", u"13 Weiter >"})})
    run.Languages.AddLanguage(file.data(), file.size());
  Open({{"Pages.txt", 0,
         Bytes("[pages]\rpatch.txt\rpatching.txt\rfinish.txt\r[pagetypes]\rpatch\rpatching\rfinish\r")},
        {"patch.txt", 0, Bytes("[Ready]\rtype=tlabel\r")},
        {"patching.txt", 0, Bytes("[Patching_StatusLabel]\rtype=tlabel\r")},
        {"finish.txt", 0, Bytes("[FinishText]\rtype=tlabel\rcaption=Done.\r")}});
  const struct {
    int language;
    bool restart, failed;
    const char16_t* finish;
  } cases[] = {
      {0, false, false, u"Done."},
      {0, true, false, u"Done.\r\rRestart to finish."},
      {1, true, false,
       u"Done.\r\rYour computer must be restarted to finish: files that were in use are replaced when it "
       u"restarts."},
      // A failed run puts back what it changed, and says so instead.
      {0, true, true,
       u"The installation did not complete. Everything it had changed was put back: the computer is as it "
       u"was "
       u"before."},
  };
  const AnsiString folder = run.InstallFolder();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.language) + (c.restart ? " restart" : "") + (c.failed ? " failed" : ""));
    run.Languages.CurrentIndex = c.language;
    run.RestartNeeded = c.restart;
    run.SetupFailed = c.failed;  // as a script line that failed would leave it
    run.SetInstallFolder(folder);
    run.Values.SpaceRequired = 0;
    ui::RecordingFrame window;
    TFrmMain wizard(run, window);
    ASSERT_TRUE(wizard.SetPagesUp());
    window.NextButton().SetEnabled(true);
    wizard.NextButtonClick();
    ASSERT_EQ(wizard.Pages().CurrentPage, 2);
    EXPECT_EQ(wizard.Named().FinishText->Text(), c.finish);
  }
  platform::RemoveFolder(folder);
}

}  // namespace
}  // namespace qvp::app

namespace qvp::app {
namespace {

// The components page: a box per choice in the list's area, the fixed one
// checked and greyed, the choices and the space required following the
// boxes, and Next waiting, with the page's note, while the drive has too
// little; a setup without choices passes the page over.
TEST_F(WizardLogic, TheComponentsPageFollowsItsBoxes) {
  run.Languages.Clear();
  const Buffer english = test::LanguageFile({u"English", u"0409", u"158 Too little space."});
  run.Languages.AddLanguage(english.data(), english.size());
  run.Languages.CurrentIndex = 0;
  Open({{"Pages.txt", 0,
         Bytes("[pages]\rwelcome.txt\rcomponents.txt\rpatch.txt\r[pagetypes]\rwelcome\rcomponents\rpatch\r")},
        {"welcome.txt", 0, Bytes("[Hello]\rtype=tlabel\rcaption=hello\r")},
        {"components.txt", 0,
         Bytes("[Components_List]\rtype=tlabel\rleft=10\rtop=20\rwidth=400\rheight=200\rcaption=\r"
               "[Components_Note]\rtype=tlabel\rcaption=\r")},
        {"patch.txt", 0, Bytes("[Ready]\rtype=tlabel\r")}});
  engine::TChoices& choices = run.Choices;
  choices.Items = {{engine::ChoiceKind::Component, "game", "Game", "", true, true, 100},
                   {engine::ChoiceKind::Component, "music", "Music", "Songs", false, true, 3000},
                   {engine::ChoiceKind::Task, "desktop", "Shortcut", "", false, false, 0}};
  choices.GroupBytes = {0, 100, 3000};
  choices.GroupGuards = {{}, {0}, {1}};
  run.Values.SpaceAvailable = 2000;
  run.Values.SpaceAvailableText = "2000";
  TFrmMain wizard(run, frame);
  ASSERT_TRUE(wizard.SetPagesUp());
  std::vector<ui::Widget*> boxes;
  for (const ui::PageControl& control : wizard.Pages().Pages[1]->Controls())
    if (control.Kind == ui::ControlKind::CheckBox) boxes.push_back(control.Control.get());
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_TRUE(boxes[0]->Flag(ui::ControlFlag::Checked) && !boxes[0]->Enabled()) << "fixed: checked, greyed";
  EXPECT_TRUE(boxes[1]->Flag(ui::ControlFlag::Checked));
  EXPECT_FALSE(boxes[2]->Flag(ui::ControlFlag::Checked));
  EXPECT_EQ(boxes[0]->Bounds().Left, 10);
  EXPECT_EQ(boxes[0]->Bounds().Top, 20);

  wizard.NextButtonClick();
  ASSERT_EQ(wizard.Pages().CurrentPage, 1);
  EXPECT_EQ(run.Values.SpaceRequired, 3100u);
  EXPECT_FALSE(frame.NextButton().Enabled()) << "3100 bytes on a drive with 2000";
  EXPECT_EQ(wizard.Named().ComponentsNote->Text(), u"Too little space.");

  boxes[1]->SetFlag(ui::ControlFlag::Checked, false);
  boxes[2]->SetFlag(ui::ControlFlag::Checked, true);
  wizard.ChoiceChange(1);
  EXPECT_EQ(run.Values.SpaceRequired, 100u);
  EXPECT_TRUE(frame.NextButton().Enabled());
  EXPECT_EQ(wizard.Named().ComponentsNote->Text(), u"");
  EXPECT_EQ(choices.ChosenNames(engine::ChoiceKind::Component), "game");
  EXPECT_EQ(choices.ChosenNames(engine::ChoiceKind::Task), "desktop");

  // Without choices the page is passed over.
  choices = engine::TChoices{};
  ui::RecordingFrame window;
  TFrmMain plain(run, window);
  ASSERT_TRUE(plain.SetPagesUp());
  plain.NextButtonClick();
  EXPECT_EQ(plain.Pages().CurrentPage, 2);
}

}  // namespace
}  // namespace qvp::app
