// Wizard pages from layout files, driven against controls without windows:
// the block rules of the layout parser, the page controller's show-page and
// button rules, and the gradient gauge's arithmetic.
#include <gtest/gtest.h>

#include <map>

#include "base/errors.h"
#include "base/text.h"
#include "platform/system.h"
#include "support/recording_channel.h"
#include "support/setup_builder.h"
#include "texts/languages.h"
#include "ui/headless/recording_widgets.h"
#include "ui/pages/grad_gauge.h"
#include "ui/pages/page_control.h"
#include "ui/pages/text_fit.h"

namespace qvp::ui {
namespace {

// Copies byte for byte and adds no terminator, so a text built with an explicit length keeps its
// NULs.
Buffer Bytes(const std::string& text) { return Buffer(text.begin(), text.end()); }

// A wizard whose archive entries are a map, whose messages are recorded.
class Pages : public ::testing::Test {
 protected:
  // Text 21 holds a token itself, so <LANG21> takes two steps: first "<LANG3> here", then "Three
  // here".
  void SetUp() override {
    const Buffer file = test::LanguageFile(
        {u"English", u"0409", u"3 Three", u"13 Next >", u"15 Install", u"16 Finish", u"21 <LANG3> here"});
    languages.AddLanguage(file.data(), file.size());
    languages.CurrentIndex = 0;
  }

  texts::TLanguages languages;
  texts::TLanguageStrings strings;
  // Initialised before factory, entries and channel, which are declared further down, so it may
  // bind to them but must not use them yet. The lookup runs when a layout is loaded and so finds
  // entries that a test adds later.
  PageEnvironment environment{factory,
                              [this](const AnsiString& name) -> std::optional<Buffer> {
                                // Names match without regard to case. No match gives nullopt,
                                // which is how the tests stage a missing file.
                                for (const auto& [entry, bytes] : entries)
                                  if (AsciiLowerCase(entry) == AsciiLowerCase(name)) return bytes;
                                return std::nullopt;
                              },
                              channel,
                              languages,
                              strings,
                              {}};

  // The first layout is stored as page0.txt and loaded as PAGE0.TXT, so each load also passes
  // through the lookup that ignores case. The parser joins pages before Load runs: if Load throws,
  // it stays there and pages.size() - 1 is still the number of the failed page. The returned
  // reference survives later calls, because the vector holds pointers.
  TControlParser& Page(const std::string& layout) {
    entries["page" + std::to_string(pages.size()) + ".txt"] = Bytes(layout);
    pages.push_back(std::make_unique<TControlParser>(environment));
    pages.back()->Load("PAGE" + std::to_string(pages.size() - 1) + ".TXT");
    return *pages.back();
  }
  // The cast holds as long as the controls come from the recording factory; at() throws on a wrong
  // index.
  static RecordingWidget& At(const TControlParser& page, std::size_t i) {
    return static_cast<RecordingWidget&>(*page.Controls().at(i).Control);
  }

  RecordingWidgetFactory factory;
  std::map<AnsiString, Buffer> entries;
  test::RecordingChannel channel;
  // Declared last and so destroyed first, while the factory, channel and environment the pages
  // were built with still exist.
  std::vector<std::unique_ptr<TControlParser>> pages;
};

TEST_F(Pages, BlockRules) {
  const TControlParser& page = Page(
      "junk before any header\r\n"
      "[Title\r\n"  // no closing bracket: the name loses its last character
      "type=TLabel\r\n"
      "left = 10\r\n"  // the key is "left " and is ignored
      "left=$10\r\n"
      "top= 7\r\n"  // numbers take blanks in front
      "caption=a=b\r\n"
      "enabled= true\r\n"  // " true" is not true
      "no equals sign here\r\n"
      "\r\n"
      "[Second]\r\n"
      "kind=tlabel\r\n"
      "[Third]\r\n"
      "tLabel\r\n"
      "[Skipped]\r\n"
      "type=tcombobox\r\n"
      "caption=never\r\n"
      "[Memo]\r\n"
      "type=tmemo\r\n"
      "text=one<br>two <LANG3>\r\n"
      "[Label]\r\n"
      "type=tlabel\r\n"
      "caption=one<br>two <LANG3>\r\n"
      "fontface=Verdana\r\n"
      "fontsize=12\r\n"
      "fontcolour=$0000FF\r\n"
      "fontbold=TRUE\r\n"
      "wordwrap=true\r\n"
      "unknownkey=1\r\n");
  // Titl, Second, Third, Memo and Label. The tcombobox block makes no control, and neither does
  // the text before the first header.
  ASSERT_EQ(page.Controls().size(), 5u);
  EXPECT_EQ(page.Controls()[0].Name, "Titl");
  // $10 is hexadecimal, so left is 16. The block gives no width or height, and both stay 0.
  EXPECT_EQ(At(page, 0).Bounds(), (ControlBounds{16, 7, 0, 0}));
  // The line is split at its first equals sign, so the value keeps the second one.
  EXPECT_EQ(At(page, 0).Text(), u"a=b");
  EXPECT_EQ(page.Controls()[0].RawText, u"a=b");
  EXPECT_FALSE(At(page, 0).Enabled());
  // This block has no type key, only kind=tlabel, and still gives a control: the value names the
  // type, whatever the key.
  EXPECT_EQ(At(page, 1).Text(), u"Second") << "a control starts with its name as its text";
  EXPECT_EQ(page.Controls()[1].RawText, u"");
  EXPECT_EQ(page.Controls()[2].Kind, ControlKind::Label) << "a bare type line";
  EXPECT_EQ(page.Controls()[3].Kind, ControlKind::Memo);
  EXPECT_EQ(At(page, 3).Text(), u"one\rtwo <LANG3>") << "plain text: line breaks, no tokens";
  EXPECT_EQ(page.Controls()[3].RawText, u"") << "no raw text for a memo";
  EXPECT_EQ(At(page, 4).Text(), u"one\rtwo Three");
  // fontbold=TRUE counts as true: case does not matter, although a blank in front does, as the
  // enabled line shows.
  EXPECT_EQ(At(page, 4).Font(), (FontSpec{u"Verdana", 12, 0x0000FF, true, true}));
  EXPECT_TRUE(At(page, 4).Flag(ControlFlag::WordWrap));
  // An unknown key, an unsupported type and a line without an equals sign all pass without a
  // message.
  EXPECT_TRUE(channel.Messages().empty());
}

TEST_F(Pages, ALanguageChangeResolvesRawTextsAgain) {
  TControlParser& page = Page(
      "[Caption]\r\ntype=tlabel\r\ncaption=<LANG21>\r\n"
      "[NoCaption]\r\ntype=tradio\r\n"
      "[Box]\r\ntype=tedit\r\ntext=<LANG3>\r\n");
  EXPECT_EQ(At(page, 0).Text(), u"Three here");
  EXPECT_EQ(At(page, 2).Text(), u"Three");
  const Buffer german = test::LanguageFile({u"Deutsch", u"0407", u"3 Drei", u"21 <LANG3> hier"});
  languages.AddLanguage(german.data(), german.size());
  languages.CurrentIndex = 1;
  // The refresh has to start from the raw text: the shown "Three here" no longer holds a token
  // that could become "Drei hier".
  page.RefreshTexts();
  EXPECT_EQ(At(page, 0).Text(), u"Drei hier");
  EXPECT_EQ(At(page, 1).Text(), u"") << "a radio button without a caption shows nothing after a refresh";
  // The edit's token was resolved once, at load. Writing the text again on a language change would
  // discard what a user had typed into the box.
  EXPECT_EQ(At(page, 2).Text(), u"Three") << "edits keep their text";
}

TEST_F(Pages, PicturesAndRichText) {
  // The first 24 bytes of a PNG: the 8-byte signature, the IHDR chunk's length and name, then
  // width 8 and height 4, each as four bytes with the highest first. The length is passed because
  // the literal contains NULs, which would otherwise cut it short.
  Buffer png = Bytes(std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x08\0\0\0\x04", 24));
  entries["art\\tile.png"] = png;
  entries["notes.rtf"] = Bytes("{\\rtf1 hello}");
  const TControlParser& page = Page(
      "[TiledFirst]\r\ntype=timage\r\ntile=true\r\nfile=art\\tile.png\r\n"
      "[TiledAfter]\r\ntype=timage\r\nfile=art\\tile.png\r\ntile=true\r\nstretch=true\r\n"
      "[Missing]\r\ntype=timage\r\nfile=art\\none.png\r\n"
      "[Rich]\r\ntype=trichedit\r\nfile=notes.rtf\r\n"
      "[RichMissing]\r\ntype=trichedit\r\nfile=gone.rtf\r\n"
      "[RichNone]\r\ntype=trichedit\r\nfile=\r\n");  // no change log given: nothing to report
  // Both tiled blocks name the same picture and differ in key order: tile acts on a picture
  // already loaded, so it has to come after file.
  EXPECT_FALSE(At(page, 0).Tiled()) << "tile before file does nothing";
  EXPECT_TRUE(At(page, 1).Tiled());
  EXPECT_EQ(At(page, 1).PictureWidth(), 8);
  EXPECT_TRUE(At(page, 1).Flag(ControlFlag::Stretch));
  EXPECT_EQ(At(page, 2).PictureName(), "") << "a missing picture leaves the control empty";
  EXPECT_TRUE(At(page, 3).RichText());
  // Exactly one message: a missing rich text file is reported, while the missing picture and the
  // empty file name are not.
  EXPECT_EQ(channel.Lines(), (std::vector<AnsiString>{"Rich Edit Error|Error: File \"gone.rtf\" Missing"}));
}

TEST_F(Pages, FaultsEndTheLoad) {
  Page("[Twice]\r\ntype=tlabel\r\n");
  EXPECT_THROW(Page("[TWICE]\r\ntype=tbutton\r\n"), Error) << "names are unique over all pages";
  EXPECT_NO_THROW(Page("[]\r\ntype=tlabel\r\n[]\r\ntype=tlabel\r\n")) << "empty names may repeat";
  EXPECT_THROW(Page("[9lives]\r\ntype=tlabel\r\n"), Error);
  // A value that is not a number ends the load, whereas an unknown key is merely passed over.
  EXPECT_THROW(Page("[Wide]\r\ntype=tlabel\r\nwidth=wide\r\n"), ConversionError);
  // Done by hand, because Page() would first store an entry under the name it loads.
  pages.push_back(std::make_unique<TControlParser>(environment));
  pages.back()->Load("absent.txt");
  EXPECT_TRUE(pages.back()->Controls().empty());
  // A missing layout gives a message and an empty page but no exception. The faults above that
  // threw left nothing in the channel.
  EXPECT_EQ(channel.Lines(), (std::vector<AnsiString>{"Missing File|Error File Missing: |absent.txt|"}));
}

// Pairs of values mark the limits: width 4096 passes and -1 does not, font size -512 passes and
// 513 does not. In the last row both sides are 65537, whose product wraps to 131073 in 32 bits, so
// a check of the area alone could let it through.
TEST_F(Pages, CoordinatesSizesAndFontSizesOutOfRangeAreLayoutErrors) {
  const struct {
    const char* property;
    bool refused;
  } cases[] = {
      {"left=-4096", false},    {"left=4097", true},    {"top=-4097", true},
      {"width=4096", false},    {"width=-1", true},     {"height=65537", true},
      {"fontsize=-512", false}, {"fontsize=513", true}, {"width=65537\r\nheight=65537\r\ntile=true", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets a name of its own. Names are unique over all pages, so a repeated one would
    // throw an Error too and make an accepted value look refused.
    const std::string name = "Box" + std::to_string(n++);
    try {
      Page("[" + name + "]\r\ntype=tlabel\r\nfontsize=8\r\n" + c.property + "\r\n");
      // Reached only if the load did not throw, so a value that should have been refused fails
      // here.
      EXPECT_FALSE(c.refused) << c.property;
    } catch (const Error& e) {
      EXPECT_TRUE(c.refused) << c.property << ": " << e.what();
      const std::string text = e.what();
      // rfind with position 0 tests for a prefix. The refused left=4097 is case 1, so its text
      // must begin "The layout PAGE1.TXT: Box1 has ".
      EXPECT_EQ(
          text.rfind("The layout PAGE" + std::to_string(pages.size() - 1) + ".TXT: " + name + " has ", 0), 0u)
          << text;
    }
  }
}

TEST_F(Pages, LineEnds) {
  // Only CR ends a line, and a NUL ends the text.
  EXPECT_EQ(Page("[A]\ntype=tlabel\n").Controls().size(), 0u);
  // The explicit length carries the text past the NUL. Without it the string would stop after
  // block B, and the test would show nothing about C.
  const TControlParser& page = Page(std::string("[B]\rtype=tbutton\r\0[C]\rtype=tlabel\r", 33));
  ASSERT_EQ(page.Controls().size(), 1u);
  EXPECT_EQ(page.Controls()[0].Name, "B");
}

TEST_F(Pages, GaugeAndTreeProperties) {
  const TControlParser& page = Page(
      "[Bar]\r\ntype=tprogressbar\r\nforecolour=$0000FF\r\nbackcolour=$00FF00\r\n"
      "[Tree]\r\ntype=tshelltreeview\r\nfontcolour=$112233\r\nselcolour=$445566\r\n");
  TGradGauge* gauge = At(page, 0).Gauge();
  ASSERT_TRUE(gauge);
  // forecolour sets both ends of the gradient, which is why the bar comes out in one colour.
  EXPECT_EQ(gauge->Color1(), 0x0000FFu);
  EXPECT_EQ(gauge->Color2(), 0x0000FFu) << "a flat bar";
  EXPECT_EQ(gauge->Backcolor(), 0x00FF00u);
  EXPECT_EQ(At(page, 1).Tree().Font, 0x112233u);
  EXPECT_EQ(At(page, 1).Tree().SelectedBack, 0x445566u);
  // selcolour sets the background of the selected item only; the colour of its text stays unset.
  EXPECT_FALSE(At(page, 1).Tree().SelectedFont);
}

// $FF000000 + index is the user's colour of that index, resolved, not cut to
// its low bytes (which would make every system colour near black).
TEST_F(Pages, SystemColoursAreResolved) {
  const TControlParser& page = Page(
      "[Bar]\r\ntype=tprogressbar\r\nforecolour=$FF00000D\r\nbackcolour=$FF00000F\r\n"
      "[Note]\r\ntype=tlabel\r\nfontcolour=$FF000008\r\n"
      "[Other]\r\ntype=tlabel\r\nfontcolour=$1F123456\r\n");
  // Compared with the platform's own answer and not with a constant, since these colours can
  // differ from one system to another.
  EXPECT_EQ(At(page, 0).Gauge()->Color1(), platform::SystemColour(13));
  EXPECT_EQ(At(page, 0).Gauge()->Backcolor(), platform::SystemColour(15));
  EXPECT_NE(At(page, 0).Gauge()->Backcolor(), 0x00000Fu);
  EXPECT_EQ(At(page, 1).Font().Colour, platform::SystemColour(8));
  EXPECT_EQ(At(page, 2).Font().Colour, 0x123456u) << "another high byte is dropped";
}

// The page controller with four recorded buttons.
class Wizard : public Pages {
 protected:
  RecordingWidget back{ControlKind::Button, "Back", nullptr};
  RecordingWidget next{ControlKind::Button, "Next", nullptr};
  RecordingWidget cancel{ControlKind::Button, "Cancel", nullptr};
  RecordingWidget language{ControlKind::Button, "Language", nullptr};
  // The buttons are declared above the controller, so they are built before it and outlive it.
  // Their order in the list is back, next, cancel, language.
  TSEPageControl control{environment, {back, next, cancel, language}};

  // Writes layouts p0.txt, p1.txt and so on, each with a single label L0, L1, since names may not
  // repeat across pages. The pages file must list them by these names, with CR as the line end.
  void Load(const std::string& pagesFile, int layouts) {
    for (int i = 0; i < layouts; ++i)
      entries["p" + std::to_string(i) + ".txt"] = Bytes("[L" + std::to_string(i) + "]\rtype=tlabel\r");
    entries["Pages.txt"] = Bytes(pagesFile);
    control.LoadPages("Pages.txt");
  }
  // Judges a page by its first control, which is enough because Load gives each page just one.
  bool Shown(int page) const { return control.Pages.at(page)->Controls().at(0).Control->Visible(); }
};

TEST_F(Wizard, ButtonsFollowThePageTypes) {
  Load("[pages]\rp0.txt\rp1.txt\rp2.txt\rp3.txt\rp4.txt\r[pagetypes]\rwelcome\rpatch\rpatching\r  FINISH  \r",
       5);
  ASSERT_EQ(control.Pages.size(), 5u);
  EXPECT_EQ(control.Pages[3]->PageType, kPageFinish) << "lines are trimmed and lower-cased";
  EXPECT_EQ(control.Pages[4]->PageType, kPageWelcome) << "a shorter pagetypes section";
  EXPECT_FALSE(back.Visible()) << "page 0";
  // A page number below 0 leaves the current page as it is, like one past the end further down.
  control.ShowPage(-1);
  EXPECT_EQ(control.CurrentPage, 0);
  control.ShowPage(1);
  EXPECT_TRUE(back.Visible());
  EXPECT_EQ(next.Text(), u"Install");
  EXPECT_TRUE(Shown(1));
  EXPECT_FALSE(Shown(0));
  // While patching, the user can neither leave nor go back: Next and Cancel are disabled, and Back
  // and the language button are hidden. Next also loses the "Install" it had on the patch page.
  control.ShowPage(2);
  EXPECT_FALSE(back.Visible());
  EXPECT_FALSE(next.Enabled());
  EXPECT_FALSE(cancel.Enabled());
  EXPECT_FALSE(language.Visible());
  EXPECT_EQ(next.Text(), u"Next >");
  control.ShowPage(3);
  EXPECT_EQ(cancel.Text(), u"Finish");
  EXPECT_FALSE(next.Visible());
  // Page 4 is a plain welcome page, but it is reached after the patching and finish pages, and
  // what they hid stays hidden. These checks depend on the order of the calls above.
  control.ShowPage(4);
  EXPECT_FALSE(language.Visible()) << "once hidden, the language button stays hidden";
  EXPECT_FALSE(next.Visible());
  EXPECT_EQ(cancel.Text(), u"Finish") << "and Cancel keeps its finish text";
  EXPECT_TRUE(cancel.Enabled());
  control.ShowPage(5);
  EXPECT_EQ(control.CurrentPage, 4) << "past the last page nothing changes";
}

// A skipped page type is passed over both ways, the first page included,
// and Back is hidden on the first page shown.
TEST_F(Wizard, SkippedPagesArePassedOverBothWays) {
  Load("[pages]\rp0.txt\rp1.txt\rp2.txt\rp3.txt\r[pagetypes]\rchangelog\rwelcome\rchangelog\rinstalldir\r",
       4);
  // Pages 0 and 2 are change logs, so 1 and 3 remain. Page 0 is on display at this point, so the
  // call itself has to move on to page 1.
  control.SkipPages(kPageChangeLog);
  EXPECT_EQ(control.CurrentPage, 1) << "the first page gives way";
  EXPECT_TRUE(Shown(1));
  EXPECT_FALSE(Shown(0));
  EXPECT_FALSE(back.Visible());
  control.ShowNextPage();
  EXPECT_EQ(control.CurrentPage, 3);
  EXPECT_TRUE(back.Visible());
  // -1 means that no page is left to show in that direction.
  EXPECT_EQ(control.Neighbour(+1), -1);
  control.ShowNextPage();
  EXPECT_EQ(control.CurrentPage, 3) << "past the last page nothing changes";
  control.ShowPreviousPage();
  EXPECT_EQ(control.CurrentPage, 1);
  EXPECT_FALSE(back.Visible());
  // Page 0 exists but is skipped, so page 1 counts as the first, and Back is hidden there.
  EXPECT_EQ(control.Neighbour(-1), -1);
}

// The status line's text made to fit: measured here in characters.
TEST(TextFit, ShortensInTheMiddleKeepingTheFileName) {
  // With room 20 the file name part "\a.png" takes 6 and the ellipsis 1, leaving 13 for
  // "Extracting da". With room 8 the long name does not fit either and loses its start. A text
  // without a path keeps both ends: 10 + 1 + 9 characters.
  const struct {
    const char16_t* text;
    std::size_t room;
    const char16_t* shown;
  } cases[] = {
      {u"Extracting data\\a.png", 40, u"Extracting data\\a.png"},
      {u"Extracting data\\graphics\\characters\\a.png", 20, u"Extracting da\u2026\\a.png"},
      {u"Extracting data\\graphics\\characters\\a.png", 7, u"\u2026\\a.png"},
      {u"Extracting data\\graphics\\long_file_name.png", 8, u"\u2026ame.png"},
      {u"Processing game.pak (1795 of 6287)", 20, u"Processing\u2026 of 6287)"},
      {u"Extracting data\\a.png", 0, u""},
  };
  for (const auto& c : cases) {
    // The callback alone decides what fits, so the function needs to know nothing of fonts or
    // units.
    const WideString shown =
        ShortenInMiddle(c.text, [&](const WideString& candidate) { return candidate.size() <= c.room; });
    EXPECT_EQ(shown, WideString(c.shown)) << c.room;
    EXPECT_LE(shown.size(), c.room);
  }
}

TEST_F(Wizard, MainLayoutStaysBehindEveryPage) {
  Load(
      "[settings]\rcolour=$E0E0E0\rfontcolour=$102030\r[pages]\rp0.txt\rp1.txt\rp2.txt\r"
      "[pagetypes]\rmainlayout\rfinished\r",
      3);
  EXPECT_EQ(control.PageColour, 0xE0E0E0u);
  EXPECT_EQ(control.FontColour, 0x102030u);
  // Blanks after the "=", as layout numbers take them, and a system colour.
  entries["Pages.txt"] = Bytes("[settings]\rcolour= $ABCDEF\rfontcolour=  $FF000012\r");
  // The second file has no [pages] section; the checks below still find the three pages of the
  // first load, now with new colours.
  control.LoadPages("Pages.txt");
  EXPECT_EQ(control.PageColour, 0xABCDEFu);
  EXPECT_EQ(control.FontColour, platform::SystemColour(18));
  EXPECT_EQ(control.Pages[1]->PageType, kPageWelcome) << "\"finished\" is no keyword";
  EXPECT_EQ(factory.Stacking().back()->Name(), "L0") << "sent behind the other pages";
  // Page 0 is the main layout and stays visible together with page 1, which is why it has to lie
  // at the back.
  control.ShowPage(1);
  EXPECT_TRUE(Shown(0));
  EXPECT_TRUE(Shown(1));
  EXPECT_FALSE(Shown(2));
}

TEST_F(Wizard, NamedControlsAndAMissingPageFile) {
  entries["a.txt"] = Bytes(
      "[patching_StatusLabel]\rtype=tlabel\r[Patching_ProgressBar]\rtype=tprogressbar\r"
      "[InstallDir_Edit]\rtype=tedit\r");
  entries["Pages.txt"] = Bytes("[pages]\ra.txt\r");
  control.LoadPages("Pages.txt");
  // The layout mixes "patching_" and "Patching_", so the names are matched without regard to case.
  // A control that no page defines comes back as null, and a user of the result has to allow for
  // that.
  const NamedControls named = FindNamedControls(control);
  EXPECT_EQ(named.StatusLabel, control.Pages[0]->Controls()[0].Control.get());
  EXPECT_EQ(named.ProgressBar, control.Pages[0]->Controls()[1].Control.get());
  EXPECT_EQ(named.InstallDirEdit, control.Pages[0]->Controls()[2].Control.get());
  EXPECT_EQ(named.FinishText, nullptr);
  control.LoadPages("NoPages.txt");
  EXPECT_EQ(channel.Lines(), (std::vector<AnsiString>{"Missing File|Error File Missing: NoPages.txt"}));
}

TEST(GradGauge, SettersAndFigures) {
  int immediate = 0, deferred = 0;
  // The callback's argument tells an immediate repaint from a deferred one, and the two are
  // counted apart.
  TGradGauge gauge([&](bool now) { ++(now ? immediate : deferred); });
  EXPECT_EQ(gauge.Caption(), "0%");
  EXPECT_EQ(gauge.FilledWidth(200), 0);
  gauge.SetMax(3);
  gauge.SetProgress(2);
  EXPECT_EQ(gauge.Percent(), 67);
  EXPECT_EQ(gauge.Caption(), "66%") << "the caption truncates where the bar rounds";
  // Two thirds of 203 would be 135.3, so the filled part is not a plain share of the width passed
  // in.
  EXPECT_EQ(gauge.FilledWidth(203), 134);
  gauge.SetMax(0);
  EXPECT_EQ(gauge.Max(), 3) << "Max not above Min is ignored";
  gauge.SetMax(100);
  gauge.SetProgress(150);
  // Progress above Max is cut to Max, whereas a Max or Min out of order is ignored as a whole.
  EXPECT_EQ(gauge.Progress(), 100);
  gauge.SetMin(100);
  EXPECT_EQ(gauge.Min(), 0) << "Min not below Max is ignored";
  // With the automatic caption off, a change of progress must leave the text alone.
  gauge.SetAutocaption(false);
  gauge.SetCaption("Working");
  gauge.SetProgress(10);
  EXPECT_EQ(gauge.Caption(), "Working");
  const int before = immediate;
  gauge.SetProgress(10);
  EXPECT_EQ(immediate, before) << "the same value paints nothing";
  // A static call that names no gauge, yet the next SetProgress repaints although the value is
  // still 10.
  TGradGauge::ForceRefresh();
  gauge.SetProgress(10);
  EXPECT_EQ(immediate, before + 1);
  EXPECT_GT(deferred, 0);

  // Halves go to the even neighbour: 1/8 is 12.5 %, 3/8 is 37.5 %.
  TGradGauge eighths;
  // This gauge has no repaint callback, so the setters must work without one.
  eighths.SetMax(8);
  eighths.SetProgress(1);
  EXPECT_EQ(eighths.Percent(), 12);
  eighths.SetProgress(3);
  EXPECT_EQ(eighths.Percent(), 38);
}

TEST(GradGauge, GradientBands) {
  TGradGauge gauge;
  gauge.SetColor1(0x000000);
  gauge.SetColor2(0x0000FF);
  // Band 0 is exactly Color1 and band 255 exactly Color2; with a channel running from 0 to 255,
  // band 128 gives 128, or 0x80.
  EXPECT_EQ(gauge.BandColour(0), 0x000000u);
  EXPECT_EQ(gauge.BandColour(128), 0x000080u);
  EXPECT_EQ(gauge.BandColour(255), 0x0000FFu);
  gauge.SetColor1(0xFFFFFF);
  EXPECT_EQ(gauge.BandColour(255), 0x0000FFu) << "down to Color2 in each channel";
  EXPECT_EQ(gauge.BandColour(0), 0xFFFFFFu);
  // Band i starts at i * height / 256, so 128 * 35 / 256 is 17.5. Index 256 is the lower edge of
  // the last band, and it must equal the height or a strip would stay unpainted.
  EXPECT_EQ(gauge.BandTop(0, 35), 0);
  EXPECT_EQ(gauge.BandTop(128, 35), 18);  // 17.5 rounds away from zero
  EXPECT_EQ(gauge.BandTop(256, 35), 35);
  // -3.5 becomes -4: halves go away from zero on the negative side too, unlike Percent(), which
  // takes 12.5 to 12.
  EXPECT_EQ(MulDivRounded(-7, 1, 2), -4);
}

}  // namespace
}  // namespace qvp::ui
