// Wizard pages built from layout files into real windows under Wine, read
// back window by window: texts, positions, fonts, the gauge's and the
// pictures' pixels, rich text, and the folder tree following a typed folder.
#include <windows.h>

#include <initguid.h>
#include <richedit.h>
#include <wincodec.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "base/errors.h"
#include "base/text.h"
#include "platform/file.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/system.h"
#include "platform/win32/owners.h"
#include "support/child_process.h"
#include "support/recording_channel.h"
#include "support/scratch.h"
#include "ui/pages/folder_tree_sync.h"
#include "ui/pages/grad_gauge.h"
#include "ui/pages/page_control.h"
#include "ui/pages/wizard_frame.h"
#include "ui/win32/page_widgets.h"
#include "ui/win32/picture_decoder.h"
#include "ui/win32/win32_widget.h"
#include "win/screenshot.h"

namespace qvp::ui {
namespace {

namespace owners = platform::win32;

// A picture file made by the system's own encoders, so the fixture is independent of our decoder.
Buffer Encode(const GUID& container, const WICPixelFormatGUID& format, int width, int height,
              int bytesPerPixel, const std::function<std::uint32_t(int x, int y)>& pixel) {
  // The frame writes through the encoder into a stream held in memory, so no file is needed. COM
  // has to be running in the calling thread, which the fixture's com member sees to. Where a
  // checked step fails the result is an empty buffer, and the calling test asserts against that.
  owners::ComPtr<IWICImagingFactory> factory;
  owners::ComPtr<IStream> stream;
  owners::ComPtr<IWICBitmapEncoder> encoder;
  owners::ComPtr<IWICBitmapFrameEncode> frame;
  if (FAILED(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IWICImagingFactory, reinterpret_cast<void**>(factory.Out()))) ||
      FAILED(::CreateStreamOnHGlobal(nullptr, TRUE, stream.Out())) ||
      FAILED(factory->CreateEncoder(container, nullptr, encoder.Out())) ||
      FAILED(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache)) ||
      FAILED(encoder->CreateNewFrame(frame.Out(), nullptr)) || FAILED(frame->Initialize(nullptr)) ||
      FAILED(frame->SetSize(width, height)))
    return {};
  // SetPixelFormat writes the format it settles on back through the pointer, so it gets a copy and
  // not the const argument.
  WICPixelFormatGUID wanted = format;
  frame->SetPixelFormat(&wanted);
  // Rows lie one after another without padding, so the stride given to WritePixels is exactly
  // width * bytesPerPixel.
  std::vector<std::uint8_t> rows(static_cast<std::size_t>(width) * height * bytesPerPixel);
  // The lowest byte of the pixel value goes first, which is blue in both BGR formats. 0xFF00FF00
  // becomes 00 FF 00 FF, an opaque green, and 0x0000FF with three bytes becomes FF 00 00, a full
  // blue.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int b = 0; b < bytesPerPixel; ++b)
        rows[(static_cast<std::size_t>(y) * width + x) * bytesPerPixel + b] =
            static_cast<std::uint8_t>(pixel(x, y) >> (8 * b));
  // The frame is committed before its encoder; WIC wants that order, and the stream holds a
  // finished picture only after both.
  if (FAILED(
          frame->WritePixels(height, width * bytesPerPixel, static_cast<UINT>(rows.size()), rows.data())) ||
      FAILED(frame->Commit()) || FAILED(encoder->Commit()))
    return {};
  // The handle still belongs to the stream, which was created with TRUE and frees the memory on
  // its last release. It is therefore locked and unlocked here but not freed.
  HGLOBAL memory = nullptr;
  ::GetHGlobalFromStream(stream.Get(), &memory);
  // The length comes from the stream, since the memory block behind it may be larger than what was
  // written. STATFLAG_NONAME spares a name string that would have to be freed.
  STATSTG stat{};
  stream->Stat(&stat, STATFLAG_NONAME);
  const auto* bytes = static_cast<const std::uint8_t*>(::GlobalLock(memory));
  // Copied out while the block is locked; the stream and its memory go away when the function
  // returns.
  Buffer out(bytes, bytes + stat.cbSize.QuadPart);
  ::GlobalUnlock(memory);
  return out;
}

Buffer Bytes(const std::string& text) { return Buffer(text.begin(), text.end()); }

// Counts the direct entries of the temporary folder without going into subfolders. Two calls
// around a page load show whether the load left something there.
std::size_t TempEntries() {
  std::size_t count = 0;
  std::error_code ec;
  // The error_code forms keep a folder that cannot be read from throwing: the loop ends and the
  // count reached so far is returned.
  for (auto it = std::filesystem::directory_iterator(test::NativePath(platform::TempFolder()), ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++count;
  return count;
}

// Gives each test a real top-level window with a page area in it, and a page environment whose
// files come from the entries map. A test fills entries, loads a layout through a TControlParser
// and then asks the resulting windows what they show.
class PagesWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // STATIC is a class the system registers itself, so no window class is needed. The window is
    // visible because several tests read back what was painted in it.
    top.Reset(::CreateWindowExW(0, L"STATIC", L"Pages", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480,
                                nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr));
    ASSERT_TRUE(top);
    // The page is white, and the pixel checks rely on that: the empty part of a gauge and the
    // clear half of a picture must read 0xFFFFFF.
    area = std::make_unique<win32::PageArea>(top.Get(), ControlBounds{0, 0, 578, 360}, 0xFFFFFF);
    factory = win32::CreateWidgetFactory(*area);
    // Built with new because the empty braces at the end have no type that make_unique could
    // deduce.
    pages.reset(new PageEnvironment{*factory,
                                    [this](const AnsiString& name) -> std::optional<Buffer> {
                                      // The map is searched at the time of the call, so a test may
                                      // add entries after SetUp. Case is ignored: a page asking
                                      // for PAGE.TXT gets page.txt. An unknown name gives nullopt.
                                      for (const auto& [entry, bytes] : entries)
                                        if (AsciiLowerCase(entry) == AsciiLowerCase(name)) return bytes;
                                      return std::nullopt;
                                    },
                                    channel,
                                    languages,
                                    strings,
                                    {}});
  }

  // Paints the whole window tree at once, then handles messages for at least 200 ms (20 rounds of
  // 10 ms), so that work the controls posted to themselves is done before pixels are read.
  void Settle() {
    ::RedrawWindow(top.Get(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    MSG message;
    for (int i = 0; i < 20; ++i) {
      while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
      ::Sleep(10);
    }
  }

  // Where a control lies in the page area, in pixels.
  RECT Placed(const Widget& widget) const {
    // The cast holds because the widgets here come from the win32 factory made in SetUp.
    const HWND window = static_cast<const win32::Win32Widget&>(widget).Window();
    RECT rect;
    ::GetWindowRect(window, &rect);
    ::MapWindowPoints(HWND_DESKTOP, area->Window(), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
  }

  // Kept outside a test body because two tests run it: one at the display's usual DPI, one in the
  // process started at 144 DPI.
  void AutoSizedEditFitsItsFont() {
    // Small names autosize before its height and Large after it, so the outcome may not depend on
    // the order of the lines. Fixed has the same height and font as Small but no autosize, for
    // comparison.
    entries["edits.txt"] = Bytes(
        "[Small]\r\ntype=tedit\r\nautosize=true\r\nheight=60\r\nfontsize=8\r\n"
        "[Large]\r\ntype=tedit\r\nheight=5\r\nfontsize=20\r\nautosize=true\r\n"
        "[Fixed]\r\ntype=tedit\r\nautosize=false\r\nheight=60\r\nfontsize=8\r\n");
    TControlParser page(*pages);
    page.Load("edits.txt");
    auto height = [&](std::size_t i) {
      const RECT rect = Placed(*page.Controls().at(i).Control);
      return static_cast<int>(rect.bottom - rect.top);
    };
    // Measures the line height of the font the edit really uses. A fresh device context holds the
    // system font, so the edit's own is selected first, and the old one is put back before the
    // context is released.
    auto lineHeight = [&](std::size_t i) {
      const HWND edit = static_cast<win32::Win32Widget&>(*page.Controls()[i].Control).Window();
      const HDC dc = ::GetDC(edit);
      const HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(edit, WM_GETFONT, 0, 0)));
      TEXTMETRICW metrics{};
      ::GetTextMetricsW(dc, &metrics);
      ::SelectObject(dc, old);
      ::ReleaseDC(edit, dc);
      return static_cast<int>(metrics.tmHeight);
    };
    // An autosized edit is one text line plus 8 layout units, which are 8 pixels at 96 DPI and 12
    // at 144. The 60 from the layout must leave no trace.
    EXPECT_EQ(height(0), lineHeight(0) + area->Scale(8)) << "the height given before is replaced";
    EXPECT_EQ(height(1), lineHeight(1) + area->Scale(8));
    EXPECT_GT(height(1), height(0)) << "a larger font, a taller edit";
    EXPECT_EQ(height(2), area->Scale(60)) << "without autosize the layout's height stays";
  }

  // Declared first so that it is destroyed last: COM stays up until the members below, and what
  // they hold, are gone.
  platform::ComApartment com;
  // The members from here on build on those above them, the area on this window and the factory on
  // the area. Destruction in reverse order takes them down safely, so keep this order.
  owners::WindowHandle top;
  std::unique_ptr<win32::PageArea> area;
  std::unique_ptr<WidgetFactory> factory;
  // The files a layout can name, by entry name; this stands in for a setup's own data.
  std::map<AnsiString, Buffer> entries;
  // Catches messages raised while a page loads, so that a test can require that there were none.
  test::RecordingChannel channel;
  texts::TLanguages languages;
  texts::TLanguageStrings strings;
  std::unique_ptr<PageEnvironment> pages;
};

TEST_F(PagesWindow, EveryControlTypeFromALayout) {
  // Half opaque, half clear, so one picture shows both that its colour arrives and that its alpha
  // lets the page through.
  entries["glass.png"] =
      Encode(GUID_ContainerFormatPng, GUID_WICPixelFormat32bppBGRA, 40, 20, 4,
             [](int x, int) { return x < 20 ? 0xFF00FF00u : 0x00000000u; });  // green | clear
  entries["photo.jpg"] = Encode(GUID_ContainerFormatJpeg, GUID_WICPixelFormat24bppBGR, 40, 20, 3,
                                [](int, int) { return 0x0000FFu; });  // blue
  ASSERT_FALSE(entries["glass.png"].empty());
  ASSERT_FALSE(entries["photo.jpg"].empty());
  entries["notes.rtf"] = Bytes("{\\rtf1\\ansi Hello {\\b rich} world\\par}");
  // The sections become controls in the order written, and the checks below address them by that
  // index: Title is 0, Choice 3, Notes 6, Rich 7, Red 8, Shade 9, Glass 10, Photo 11 and Tree 12.
  // A section put in between shifts the later ones.
  entries["page.txt"] = Bytes(
      "[Title]\r\ntype=tlabel\r\nleft=10\r\ntop=8\r\ncaption=Welcome<BR>aboard\r\nfontface=Arial\r\n"
      "fontsize=12\r\nfontbold=true\r\nfontcolour=$0000FF\r\n"
      "[Folder]\r\ntype=tedit\r\nleft=10\r\ntop=60\r\nwidth=200\r\nheight=21\r\ntext=C:\\Games\r\n"
      "[Browse]\r\ntype=tbutton\r\nleft=220\r\ntop=60\r\nwidth=75\r\nheight=23\r\ncaption=Browse\r\n"
      "[Choice]\r\ntype=tradio\r\nleft=10\r\ntop=90\r\nwidth=120\r\nheight=17\r\ncaption=English\r\nchecked="
      "true\r\n"
      "[Box]\r\ntype=tpanel\r\nleft=300\r\ntop=8\r\nwidth=100\r\nheight=40\r\ncaption=Panel\r\n"
      "[Line]\r\ntype=tbevel\r\nleft=10\r\ntop=115\r\nwidth=390\r\nheight=2\r\n"
      "[Notes]\r\ntype=tmemo\r\nleft=10\r\ntop=125\r\nwidth=180\r\nheight=50\r\ntext=one<br>two\r\n"
      "[Rich]\r\ntype=trichedit\r\nleft=200\r\ntop=125\r\nwidth=200\r\nheight=50\r\nfile=notes.rtf\r\n"
      "[Red]\r\ntype=tprogressbar\r\nleft=10\r\ntop=185\r\nwidth=203\r\nheight=20\r\nforecolour=$0000FF\r\n"
      "[Shade]\r\ntype=tprogressbar\r\nleft=220\r\ntop=185\r\nwidth=180\r\nheight=60\r\n"
      "[Glass]\r\ntype=timage\r\nleft=10\r\ntop=215\r\nwidth=40\r\nheight=20\r\nfile=glass.png\r\n"
      "[Photo]\r\ntype=timage\r\nleft=60\r\ntop=215\r\nwidth=40\r\nheight=20\r\nfile=photo.jpg\r\n"
      "[Tree]\r\ntype=tshelltreeview\r\nleft=410\r\ntop=8\r\nwidth=160\r\nheight=240\r\nselcolour=$"
      "00FFFF\r\n");
  // Taken after the pictures are encoded and just before the load, so the comparison covers the
  // load alone.
  const std::size_t tempBefore = TempEntries();
  TControlParser page(*pages);
  // Upper case on purpose: the entry is called page.txt.
  page.Load("PAGE.TXT");
  EXPECT_EQ(TempEntries(), tempBefore) << "nothing goes through the temporary folder";
  // An assertion that stops the test, because the indexed accesses below would otherwise run past
  // the end.
  ASSERT_EQ(page.Controls().size(), 13u);
  EXPECT_TRUE(channel.Messages().empty());
  const auto& c = page.Controls();

  // A label keeps a line break as a single carriage return, while the memo below turns the same
  // tag into the CR LF pair an edit window needs.
  EXPECT_EQ(c[0].Control->Text(), u"Welcome\raboard");
  const RECT title = Placed(*c[0].Control);
  EXPECT_EQ(title.left, area->Scale(10));
  EXPECT_EQ(title.top, area->Scale(8));
  EXPECT_GT(title.bottom - title.top, area->Scale(25)) << "two lines, autosized";
  LOGFONTW font{};
  ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(
                   static_cast<win32::Win32Widget&>(*c[0].Control).Window(), WM_GETFONT, 0, 0)),
               sizeof font, &font);
  EXPECT_STREQ(font.lfFaceName, L"Arial");
  // A negative height means the size of the characters without the leading. At 96 DPI, 12 points
  // give 12 * 96 / 72 = 16, so -16.
  EXPECT_EQ(font.lfHeight, -::MulDiv(12, area->Dpi(), 72));
  EXPECT_EQ(font.lfWeight, FW_BOLD);
  EXPECT_EQ(c[1].Control->Text(), u"C:\\Games");
  EXPECT_EQ(Placed(*c[1].Control).right - Placed(*c[1].Control).left, area->Scale(200));
  EXPECT_TRUE(c[3].Control->Flag(ControlFlag::Checked));
  EXPECT_EQ(c[6].Control->Text(), u"one\r\ntwo");
  // The rich edit gives back plain text: the bold markup and the closing paragraph mark are not
  // part of it.
  EXPECT_EQ(c[7].Control->Text(), u"Hello rich world");

  // A gradient from black at the top to white at the bottom, full.
  TGradGauge& shade = *c[9].Control->Gauge();
  // Colours and progress are set before Settle, which paints them; the capture after it reads the
  // finished pixels.
  shade.SetColor1(0x000000);
  shade.SetColor2(0xFFFFFF);
  shade.SetProgress(100);
  // Half of a bar 203 units wide is filled, so a point 5 pixels from the left lies in the colour
  // and one 5 pixels from the right in the empty part.
  c[8].Control->Gauge()->SetProgress(50);
  Settle();
  const test::Capture shot = test::CaptureClient(area->Window());
  // The capture has red in its lowest byte, unlike the values given to Encode, where that byte is
  // blue. Red is therefore 0x0000FF here, and the blue of the photo is found by shifting 16 bits.
  const RECT red = Placed(*c[8].Control);
  EXPECT_EQ(shot.At(red.left + 5, red.top + 10), 0x0000FFu) << "a flat red bar";
  EXPECT_EQ(shot.At(red.right - 5, red.top + 10), 0xFFFFFFu) << "the empty part on white";
  EXPECT_EQ(shot.At(red.left + 1, red.top + 1), TGradGauge::kDefaultBorder) << "the solid border";
  const RECT shaded = Placed(*c[9].Control);
  // On a bar 60 pixels high, row 4 should be near 255 * 4 / 60 = 17 and row 56 near 238. The
  // limits 0x30 (48) and 0xC0 (192) leave room for the border and for rounding.
  const std::uint32_t high = shot.At(shaded.left + 3, shaded.top + 4),
                      low = shot.At(shaded.left + 3, shaded.bottom - 4);
  EXPECT_LT(high & 0xFF, 0x30u) << "dark at the top";
  EXPECT_GT(low & 0xFF, 0xC0u) << "light at the bottom";
  const RECT glass = Placed(*c[10].Control);
  EXPECT_EQ(shot.At(glass.left + 2, glass.top + 2), 0x00FF00u) << "the opaque half";
  EXPECT_EQ(shot.At(glass.right - 2, glass.top + 2), 0xFFFFFFu) << "the clear half shows the page";
  const RECT photo = Placed(*c[11].Control);
  // JPEG does not keep colours exactly, so the blue is held to limits and not to one value.
  const std::uint32_t blue = shot.At(photo.left + 10, photo.top + 10);
  EXPECT_GT((blue >> 16) & 0xFF, 0xE0u) << std::hex << blue;
  EXPECT_LT(blue & 0xFF, 0x20u) << std::hex << blue;
  test::SaveScreenshot(area->Window(), test::ScreenshotFolder() + "pages-every-control.bmp");
}

// autosize on an edit fits its height to the font, whatever height came before or after.
TEST_F(PagesWindow, AutoSizedEditFitsItsFont) { AutoSizedEditFitsItsFont(); }

TEST_F(PagesWindow, FolderTreeSelectsTheNearestExistingParent) {
  entries["tree.txt"] = Bytes("[Tree]\r\ntype=tshelltreeview\r\nwidth=300\r\nheight=300\r\n");
  const AnsiString root = platform::TempFolder() + test::UniqueName("tree");
  // Not and Yet are left out, so the search below has to climb two levels to Inner.
  test::MakeFolders(root + "\\Existing\\Inner");
  TControlParser page(*pages);
  page.Load("tree.txt");
  Widget& tree = *page.Controls().at(0).Control;
  int changes = 0;
  // Attached after the load, so the count holds changes from the selection below and not from
  // filling the tree.
  tree.SetChangeHandler([&] { ++changes; });
  const AnsiString shown = NearestExistingFolder(root + "\\Existing\\Inner\\Not\\Yet\\");
  EXPECT_EQ(shown, root + "\\Existing\\Inner\\");
  EXPECT_TRUE(tree.SelectFolder(shown));
  // Compared without case, as Windows folder names are the same in either case and the tree may
  // spell them differently.
  EXPECT_EQ(AsciiLowerCase(tree.SelectedFolder()), AsciiLowerCase(shown));
  EXPECT_GT(changes, 0);
  EXPECT_EQ(NearestExistingFolder("Q:\\Nowhere\\"), "") << "a drive that is not there";
  Settle();
  test::SaveScreenshot(area->Window(), test::ScreenshotFolder() + "pages-folder-tree.bmp");
  test::RemoveTree(root);
}

// Run twice: here the test sets the display to 144 DPI through Wine's
// registry and starts itself again, and there (QVP_EXPECT_DPI set) the same
// page is laid out 1.5 times as large.
TEST_F(PagesWindow, ScaledByTheDisplayDpi) {
  // The variable is what tells the two runs apart: a return of 0 means it is not set, and this is
  // the outer run that has to start the other.
  char expected[16] = "";
  if (::GetEnvironmentVariableA("QVP_EXPECT_DPI", expected, sizeof expected) == 0) {
    std::optional<platform::RegistryKey> desktop = platform::RegistryKey::Open(
        platform::RegRoot::CurrentUser, "Control Panel\\Desktop", platform::KeyAccess::Create);
    ASSERT_TRUE(desktop);
    // Empty when the value did not exist. The clean-up then deletes it again instead of leaving a
    // made-up number behind.
    const std::optional<std::uint32_t> before = desktop->ReadInteger("LogPixels");
    // Written before the child starts, since this process already runs at the old DPI and only a
    // new one picks up the change.
    ASSERT_TRUE(desktop->WriteInteger("LogPixels", 144));
    ::SetEnvironmentVariableA("QVP_EXPECT_DPI", "144");
    char self[MAX_PATH];
    ::GetModuleFileNameA(nullptr, self, MAX_PATH);
    // The filter keeps the child to this one test; without it, the child would run the whole
    // program again.
    const test::ChildResult child =
        test::RunChild({self, "--gtest_filter=PagesWindow.ScaledByTheDisplayDpi", "--gtest_brief=1"});
    ::SetEnvironmentVariableA("QVP_EXPECT_DPI", nullptr);
    // The setting goes back before the child's result is judged, so a failing child does not leave
    // the display at 144 DPI.
    if (before)
      desktop->WriteInteger("LogPixels", *before);
    else
      desktop->DeleteValue("LogPixels");
    desktop.reset();
    EXPECT_EQ(child.ExitCode, 0) << child.Stderr;
    return;
  }
  // From here on it is the child that runs. If the new DPI did not arrive, this line says so
  // before the sizes below fail.
  EXPECT_EQ(area->Dpi(), std::atoi(expected));
  entries["page.txt"] =
      Bytes("[Name]\r\ntype=tedit\r\nleft=10\r\ntop=20\r\nwidth=200\r\nheight=21\r\nfontsize=10\r\n");
  TControlParser page(*pages);
  page.Load("page.txt");
  // The factor is 144 / 96 = 1.5: left 10 becomes 15, top 20 becomes 30 and width 200 becomes 300.
  const RECT placed = Placed(*page.Controls().at(0).Control);
  EXPECT_EQ(placed.left, 15);
  EXPECT_EQ(placed.top, 30);
  EXPECT_EQ(placed.right - placed.left, 300);
  EXPECT_EQ(placed.bottom - placed.top, 32);  // 31.5, rounded
  LOGFONTW font{};
  ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(
                   static_cast<win32::Win32Widget&>(*page.Controls()[0].Control).Window(), WM_GETFONT, 0, 0)),
               sizeof font, &font);
  // Fonts go by points, 72 to the inch: 10 * 144 / 72 = 20.
  EXPECT_EQ(font.lfHeight, -20) << "10 points at 144 DPI";
  AutoSizedEditFitsItsFont();
  Settle();
  test::SaveScreenshot(area->Window(), test::ScreenshotFolder() + "pages-144-dpi.bmp");
}

// Moved to a display of 144 DPI (the message the system sends then), the
// wizard lays out its window, its pages and its buttons again at that scale.
TEST(WizardWindow, LaysItselfOutAgainAtANewDpi) {
  const std::unique_ptr<WizardFrame> frame = CreateWizardWindow();
  const HWND window = ::FindWindowW(L"QvpWizard", nullptr);
  ASSERT_TRUE(window);
  std::unique_ptr<Widget> label = frame->PageFactory().Create(ControlKind::Label, "Title");
  label->SetBounds({10, 20, 100, 17});
  FontSpec font;
  font.Size = 10;
  label->SetFont(font);
  label->SetText(u"Welcome");
  const HWND labelWindow = static_cast<win32::Win32Widget&>(*label).Window();
  const HWND next = static_cast<win32::Win32Widget&>(frame->NextButton()).Window();
  auto placed = [&](HWND control) {
    RECT rect;
    ::GetWindowRect(control, &rect);
    ::MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
  };
  auto fontHeight = [](HWND control) {
    LOGFONTW logFont{};
    ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)), sizeof logFont,
                 &logFont);
    return logFont.lfHeight;
  };
  RECT client;
  ::GetClientRect(window, &client);
  // The numbers below hold only from this start: 867 is 578 * 1.5.
  ASSERT_EQ(client.right, 578) << "the test expects a 96-DPI display to start from";
  const RECT nextBefore = placed(next);
  // The label fits itself to its font, so its new height is not foretold, only compared with this
  // one.
  const LONG labelHeightBefore = placed(labelWindow).bottom - placed(labelWindow).top;

  // This is the wanted client area. It is widened by the frame the window's styles call for and
  // moved to 40,30 on the screen, because WM_DPICHANGED carries the outer rectangle. SendMessage
  // returns after the window has handled it, so the sizes can be read straight away.
  RECT frameRect{0, 0, 867, 620};
  ::AdjustWindowRectEx(&frameRect, static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE)));
  ::OffsetRect(&frameRect, 40 - frameRect.left, 30 - frameRect.top);
  ::SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&frameRect));

  ::GetClientRect(window, &client);
  EXPECT_EQ(client.right, 867);
  EXPECT_EQ(client.bottom, 620);
  const RECT title = placed(labelWindow);
  EXPECT_EQ(title.left, 15);
  EXPECT_EQ(title.top, 30);
  EXPECT_GT(title.bottom - title.top, labelHeightBefore) << "fitted again to its larger font";
  EXPECT_EQ(fontHeight(labelWindow), -20) << "10 points at 144 DPI";
  const RECT nextAfter = placed(next);
  EXPECT_EQ(nextAfter.left, nextBefore.left * 3 / 2);
  // The button is 73 wide: 73 * 3 / 2 is 109 in whole numbers, while the layout rounds 109.5 up to
  // 110, hence the 1.
  EXPECT_EQ(nextAfter.right - nextAfter.left, (nextBefore.right - nextBefore.left) * 3 / 2 + 1) << "73 units";
  label.reset();
}

// Work posted to the window that fails does not vanish in the system's
// dispatch: it is raised again from the window's own loop, where the run's
// handler reports it; raised once, it is gone.
TEST(WizardWindow, AFailureInPostedWorkReachesTheLoop) {
  const std::unique_ptr<WizardFrame> frame = CreateWizardWindow();
  // Post only queues the work, so nothing is thrown here; the failure comes out of PumpMessages.
  frame->Post([] { throw Error("posted fault"); });
  EXPECT_THROW(frame->PumpMessages(), Error);
  bool ran = false;
  // A second pump must run this new work and not raise the first failure again.
  frame->Post([&] { ran = true; });
  EXPECT_NO_THROW(frame->PumpMessages());
  EXPECT_TRUE(ran) << "the loop goes on";
}

TEST(ShippedLayouts, PicturesDecodeWithTheirSizesAndAlpha) {
  // The drawing script packs the pictures with PNG's row filters and drops
  // the alpha channel of opaque ones; the system's decoder must read both.
  const platform::ComApartment com;
  std::string sources = QVP_TEST_SOURCE_DIR;
  // The build may give the path with forward slashes; the rest of it is joined with backslashes.
  for (char& c : sources)
    if (c == '/') c = '\\';
  struct Case {
    const char* File;
    int Width, Height;
    bool Opaque;
  };
  for (const char* set : {"modern", "modern-uninstall"})
    for (const Case& c : {Case{"side.png", 328, 632, true}, Case{"band.png", 1156, 116, true},
                          Case{"badge.png", 96, 96, false}}) {
      // Names the set and the picture in a failure, as the same checks run for six files.
      SCOPED_TRACE(std::string(set) + "\\" + c.File);
      const auto picture =
          win32::DecodePicture(test::ReadWholeFile(sources + "\\layouts\\" + set + "\\" + c.File), c.File);
      ASSERT_TRUE(picture);
      EXPECT_EQ(picture->Width, c.Width);
      EXPECT_EQ(picture->Height, c.Height);
      // The corner is opaque in the side and band pictures, clear around the badge.
      EXPECT_EQ(picture->Pixels[0] >> 24, c.Opaque ? 0xFFu : 0u);
      // The side picture darkens from its foot to its head.
      if (c.File == std::string("side.png")) {
        // The last pixel of the first row, against the last pixel of the last row: for 328 by 632
        // these are index 327 and 631 * 328 + 327 = 207295. Comparing one colour byte is enough to
        // show the direction of the shading.
        const std::uint32_t head = picture->Pixels[c.Width - 1];
        const std::uint32_t foot =
            picture->Pixels[static_cast<std::size_t>(c.Height - 1) * c.Width + c.Width - 1];
        EXPECT_LT(head & 0xFF, foot & 0xFF);
      }
    }
}

}  // namespace
}  // namespace qvp::ui
