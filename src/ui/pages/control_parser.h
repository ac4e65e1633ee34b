#pragma once
// One wizard page built from its layout file: one block per control, a
// header line naming it, a line giving its type, then its properties.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "base/types.h"
#include "base/user_channel.h"
#include "texts/languages.h"
#include "ui/pages/line_list.h"
#include "ui/pages/widget.h"

namespace qvp::ui {

// What every page of one wizard shares: where controls are made, where
// layout files and their pictures come from, where messages go, the languages
// and placeholders its texts are resolved with, and the control names already
// taken (unique over all pages, as they share one owner).
struct PageEnvironment {
  WidgetFactory& Factory;
  // An entry of the setup archive outside the file groups, by name in any letter case.
  std::function<std::optional<Buffer>(const AnsiString& name)> ReadEntry;
  UserChannel& Channel;
  const texts::TLanguages& Languages;
  const texts::TLanguageStrings& Strings;
  std::set<AnsiString> TakenNames;  // lower-cased
};

struct PageControl {
  AnsiString Name;
  ControlKind Kind;
  std::unique_ptr<Widget> Control;
  // The position and size as the layout gave them, before a control fitted its text.
  ControlBounds Layout;
  // The caption or text as the layout gave it, for labels, radio buttons,
  // edits and panels; resolved again when the language changes.
  WideString RawText;
};

// The type keyword of a layout block, or nothing for one that makes no control.
std::optional<ControlKind> ControlKindFromKeyword(const AnsiString& keyword);
// A colour as layouts and page files write it: an integer (decimal, or
// hexadecimal after "$", blanks in front allowed), red in the lowest byte;
// $FF000000 + index is the system colour of that index.
std::uint32_t LayoutColour(const AnsiString& value);

// Coordinates and sizes a page can hold, in layout units, and font sizes:
// anything outside is a fault of the layout, refused with its file and control.
constexpr std::int32_t kMaxLayoutExtent = 4096;
constexpr std::int32_t kMaxFontSize = 512;

class TControlParser {
 public:
  explicit TControlParser(PageEnvironment& environment) : environment_(environment) {}

  // Builds the page from the layout entry. A missing entry is reported and
  // leaves the page empty; a bad number, a coordinate, size or font size out
  // of range, a bad or taken name or an unreadable picture raises an Error.
  void Load(const AnsiString& entryName);
  void HideAll();
  void ShowAll();
  // From the last control to the first, each behind all others: the page
  // keeps its own order and lies under every other page.
  void SendAllToBack();
  // Labels, radio buttons (and panels, through the system code page) show
  // their raw text resolved again; other kinds stay as they are.
  void RefreshTexts();

  // A control the program makes at run time (the components page's boxes),
  // shown and hidden with the page; its caption is resolved as a layout's
  // is, again when the language changes. The name must be free.
  Widget& AddControl(ControlKind kind, const AnsiString& name, const ControlBounds& bounds,
                     const FontSpec& font, const WideString& caption);

  const std::vector<PageControl>& Controls() const { return controls_; }
  std::uint8_t PageType = 0;

 private:
  void BuildControl(const std::vector<AnsiString>& block);
  void Apply(PageControl& control, const AnsiString& key, const AnsiString& value);
  void ApplyDisplayText(PageControl& control, const AnsiString& value);
  std::int32_t InRange(const PageControl& control, const AnsiString& key, std::int32_t number,
                       std::int32_t lowest, std::int32_t highest) const;

  PageEnvironment& environment_;
  TLineList lineList_;
  AnsiString entryName_;  // the layout file being read, for its errors
  std::vector<PageControl> controls_;
};

}  // namespace qvp::ui
