/*
 * Turns a layout entry of the setup archive into the live controls of one page. Load cuts the text
 * into blocks at lines that start with "[", BuildControl makes one widget per usable block through
 * the environment's factory, and Apply then sets its properties one line at a time, in file order.
 * Names are claimed in the environment's shared set, so pages built with the same environment
 * cannot repeat one. The raw caption is kept beside the widget, which lets RefreshTexts resolve it
 * again in another language.
 */
#include "ui/pages/control_parser.h"

#include <algorithm>
#include <initializer_list>

#include "base/errors.h"
#include "base/text.h"
#include "platform/system.h"
#include "texts/languages.h"
#include "ui/pages/grad_gauge.h"

namespace qvp::ui {
namespace {

// An empty name, a leading digit or a character other than ASCII letters, digits and "_" fails:
// "finish_run" passes, "2nd" does not.
bool IsIdentifier(const AnsiString& name) {
  if (name.empty()) return false;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!letter(name[0])) return false;
  return std::all_of(name.begin(), name.end(), [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}

// Only the word "true", in any letter case, counts; "1" and "yes" are false, and no value raises
// an error.
bool Truth(const AnsiString& value) { return AsciiLowerCase(value) == "true"; }

// Numbers may carry blanks in front (" 10"), as the layout's authors write them.
std::int32_t Number(const AnsiString& value) {
  const auto first = std::find_if(value.begin(), value.end(), [](char c) { return c != ' '; });
  if (const auto number = ParseInteger(platform::AnsiToWide(AnsiString(first, value.end())))) return *number;
  throw ConversionError("'" + value + "' is not a valid integer value");
}

// These kinds start out showing their own name, until a caption or text line, where the kind takes
// one, replaces it.
bool ShowsText(ControlKind kind) {
  switch (kind) {
    case ControlKind::Label:
    case ControlKind::Edit:
    case ControlKind::Button:
    case ControlKind::Panel:
    case ControlKind::Memo:
    case ControlKind::RichEdit:
    case ControlKind::Radio:
    case ControlKind::CheckBox:
      return true;
    default:
      return false;
  }
}

// The keys a kind accepts beyond the bounds and "enabled", which Apply handles first. A key
// missing here is ignored without a message, so a new property needs an entry here as well as a
// branch in Apply. Button and Bevel have no case and accept none of these.
bool Knows(ControlKind kind, const AnsiString& key) {
  using K = ControlKind;
  auto among = [&](std::initializer_list<const char*> keys) {
    return std::any_of(keys.begin(), keys.end(), [&](const char* k) { return key == k; });
  };
  switch (kind) {
    case K::Label:
      return among({"caption", "fontface", "fontsize", "fontcolour", "fontbold", "autosize", "wordwrap",
                    "transparent"});
    case K::Radio:
    case K::CheckBox:
      return among({"caption", "fontface", "fontsize", "fontcolour", "fontbold", "checked"});
    case K::Edit:
      return among(
          {"text", "fontface", "fontsize", "fontcolour", "fontbold", "colour", "autosize", "border"});
    case K::Panel:
      return among({"caption", "fontface", "fontsize", "fontcolour", "fontbold"});
    case K::Memo:
      return among({"text", "fontface", "fontsize", "fontcolour", "fontbold", "border"});
    case K::RichEdit:
      return among({"text", "fontface", "fontsize", "fontcolour", "fontbold", "border", "colour", "file"});
    case K::ShellTree:
      return among({"colour", "border", "fontcolour", "fontselcolour", "selcolour"});
    case K::Gauge:
      return among({"forecolour", "backcolour"});
    case K::Image:
      return among({"file", "stretch", "tile", "center", "transparent"});
    default:
      return false;
  }
}

// Keys that do nothing but switch one flag on or off. Apply asks here last, after the keys with a
// branch of their own.
std::optional<ControlFlag> FlagOf(const AnsiString& key) {
  if (key == "autosize") return ControlFlag::AutoSize;
  if (key == "wordwrap") return ControlFlag::WordWrap;
  if (key == "transparent") return ControlFlag::Transparent;
  if (key == "checked") return ControlFlag::Checked;
  if (key == "border") return ControlFlag::Border;
  if (key == "stretch") return ControlFlag::Stretch;
  if (key == "center") return ControlFlag::Center;
  return std::nullopt;
}

}  // namespace

std::uint32_t LayoutColour(const AnsiString& value) {
  // The cast has to come before the shift: "$FF00000F" is the negative number -16777201 in 32
  // bits, and shifting that as a signed value would give -1, not 0xFF.
  const auto number = static_cast<std::uint32_t>(Number(value));
  // A high byte of $FF names one of the user's scheme colours ($FF00000F the
  // buttons' face); any other high byte has no meaning here and is dropped.
  if ((number >> 24) == 0xFF) return platform::SystemColour(number & 0xFFu);
  return number & 0xFFFFFFu;
}

std::optional<ControlKind> ControlKindFromKeyword(const AnsiString& keyword) {
  static const std::pair<const char*, ControlKind> kinds[] = {
      {"tlabel", ControlKind::Label},
      {"tedit", ControlKind::Edit},
      {"tshelltreeview", ControlKind::ShellTree},
      {"tbutton", ControlKind::Button},
      {"timage", ControlKind::Image},
      {"tpanel", ControlKind::Panel},
      {"tbevel", ControlKind::Bevel},
      {"tmemo", ControlKind::Memo},
      {"trichedit", ControlKind::RichEdit},
      {"tprogressbar", ControlKind::Gauge},
      {"tradio", ControlKind::Radio},
      {"tcheckbox", ControlKind::CheckBox},
  };
  for (const auto& [word, kind] : kinds)
    if (keyword == word) return kind;
  return std::nullopt;
}

void TControlParser::Load(const AnsiString& entryName) {
  lineList_.Clear();
  entryName_ = entryName;
  const std::optional<Buffer> content = environment_.ReadEntry(entryName);
  if (!content) {
    environment_.Channel.Tell("Error File Missing: |" + entryName + "|", "Missing File");
    return;
  }
  for (const AnsiString& line : SplitLayoutLines(*content)) lineList_.Add(line);
  std::vector<AnsiString> block;
  for (int i = 0; i < lineList_.Count(); ++i) {
    const AnsiString line = lineList_.Get(i);
    // The split drops empty lines, so line[0] exists. A header closes the block collected before
    // it.
    if (line[0] == '[') {
      if (!block.empty()) BuildControl(block);
      block.clear();
    }
    block.push_back(line);
  }
  // The last block has no header after it to close it, so it is built here.
  if (!block.empty()) BuildControl(block);
}

void TControlParser::BuildControl(const std::vector<AnsiString>& block) {
  // A header with no type line under it makes no control.
  if (block.size() < 2) return;
  const AnsiString& typeLine = block[1];
  // "Type=TLabel" and a bare "TLabel" both give "tlabel"; what stands before the "=" is not
  // checked.
  const std::size_t equals = typeLine.find('=');
  const auto kind = ControlKindFromKeyword(
      AsciiLowerCase(equals == AnsiString::npos ? typeLine : typeLine.substr(equals + 1)));
  // An unknown type drops the whole block before its name is looked at, so that name stays free.
  if (!kind) return;
  // The header without its first and last character: "[Title" names Titl.
  const AnsiString& header = block[0];
  const AnsiString name = header.size() >= 2 ? header.substr(1, header.size() - 2) : AnsiString();
  // "[]" gives an empty name, which may occur any number of times: it is neither checked nor
  // reserved.
  if (!name.empty()) {
    if (!IsIdentifier(name)) throw Error("\"" + name + "\" is not a valid component name");
    if (!environment_.TakenNames.insert(AsciiLowerCase(name)).second)
      throw Error("A component named " + name + " already exists");
  }
  PageControl control{name, *kind, environment_.Factory.Create(*kind, name), {}, {}};
  // Starting from the widget's own bounds lets a layout give only some of the four values; the
  // others stay as created.
  control.Layout = control.Control->Bounds();
  if (ShowsText(*kind)) control.Control->SetText(platform::AnsiToWide(name));
  // Stored before its properties are applied, so Apply changes the element in the vector. The
  // local one has been moved from and must not be used below.
  controls_.push_back(std::move(control));
  for (std::size_t i = 2; i < block.size(); ++i) {
    AnsiString key, value;
    // The first "=" splits the line, so "Caption=a=b" sets the caption "a=b". The key is not
    // trimmed: "Left =10" has the key "left " and is ignored, while "Left= 10" works.
    const std::size_t at = block[i].find('=');
    if (at == AnsiString::npos) continue;  // no key: ignored
    key = AsciiLowerCase(block[i].substr(0, at));
    value = block[i].substr(at + 1);
    Apply(controls_.back(), key, value);
  }
}

void TControlParser::ApplyDisplayText(PageControl& control, const AnsiString& value) {
  // Kept unresolved, because RefreshTexts starts from this text and not from the one shown.
  control.RawText = platform::AnsiToWide(value);
  const WideString shown =
      texts::ResolveDisplayText(environment_.Languages, environment_.Strings, control.RawText);
  // A panel's caption is 8-bit text: what the code page cannot hold is lost.
  control.Control->SetText(
      control.Kind == ControlKind::Panel ? platform::AnsiToWide(platform::WideToAnsi(shown)) : shown);
}

std::int32_t TControlParser::InRange(const PageControl& control, const AnsiString& key, std::int32_t number,
                                     std::int32_t lowest, std::int32_t highest) const {
  if (number >= lowest && number <= highest) return number;
  throw Error("The layout " + entryName_ + ": " +
              (control.Name.empty() ? AnsiString("a control") : control.Name) + " has " + key + " " +
              std::to_string(number) + ", outside " + std::to_string(lowest) + " to " +
              std::to_string(highest));
}

void TControlParser::Apply(PageControl& control, const AnsiString& key, const AnsiString& value) {
  Widget& widget = *control.Control;
  if (key == "left" || key == "top" || key == "width" || key == "height") {
    // Each line changes one value and sends all four again, taken from Layout and not from the
    // widget, so a size the widget took on by itself does not get in. Width and height run from 0
    // to 4096, left and top from -4096 to 4096.
    ControlBounds& bounds = control.Layout;
    const bool extent = key == "width" || key == "height";
    const std::int32_t number =
        InRange(control, key, Number(value), extent ? 0 : -kMaxLayoutExtent, kMaxLayoutExtent);
    (key == "left"    ? bounds.Left
     : key == "top"   ? bounds.Top
     : key == "width" ? bounds.Width
                      : bounds.Height) = number;
    widget.SetBounds(bounds);
    return;
  }
  // Handled ahead of Knows, so it works for every kind.
  if (key == "enabled") return widget.SetEnabled(Truth(value));
  if (!Knows(control.Kind, key)) return;

  // These two kinds show their text as written, with no language texts or placeholders resolved,
  // and their RawText stays empty.
  const bool plainText = control.Kind == ControlKind::Memo || control.Kind == ControlKind::RichEdit;
  // A copy of the whole font: each font line changes its own part and sets the rest back as the
  // widget reported it.
  FontSpec font = widget.Font();
  if (key == "caption" || (key == "text" && !plainText)) {
    ApplyDisplayText(control, value);
  } else if (key == "text") {
    widget.SetText(ReplaceAll(platform::AnsiToWide(value), u"<BR>", u"\r"));
  } else if (key == "fontface") {
    font.Face = platform::AnsiToWide(value);
    widget.SetFont(font);
  } else if (key == "fontsize") {
    font.Size = InRange(control, key, Number(value), -kMaxFontSize, kMaxFontSize);
    widget.SetFont(font);
  } else if (key == "fontcolour") {
    font.Colour = LayoutColour(value);
    font.OwnColour = true;
    widget.SetFont(font);
    if (control.Kind == ControlKind::ShellTree) {
      TreeColours colours;
      colours.Font = font.Colour;
      widget.SetTreeColours(colours);
    }
  } else if (key == "fontbold") {
    font.Bold = Truth(value);
    widget.SetFont(font);
  } else if (key == "colour") {
    widget.SetColour(LayoutColour(value));
  } else if (key == "fontselcolour" || key == "selcolour") {
    // A fresh record that carries just the colour this line names; its other members keep their
    // defaults.
    TreeColours colours;
    (key == "selcolour" ? colours.SelectedBack : colours.SelectedFont) = LayoutColour(value);
    widget.SetTreeColours(colours);
  } else if (key == "forecolour") {
    // Both ends of the gradient get the same colour. Without a gauge the value is not even read,
    // so a bad number goes unreported.
    if (TGradGauge* gauge = widget.Gauge()) {
      gauge->SetColor1(LayoutColour(value));
      gauge->SetColor2(LayoutColour(value));
    }
  } else if (key == "backcolour") {
    if (TGradGauge* gauge = widget.Gauge()) gauge->SetBackcolor(LayoutColour(value));
  } else if (key == "file" && control.Kind == ControlKind::RichEdit) {
    // Placeholders are filled in before the lookup, unlike the picture names below, which are used
    // as written.
    const AnsiString entry =
        platform::WideToAnsi(environment_.Strings.ApplyPlaceholders(platform::AnsiToWide(value)));
    // A setup without a change log names none: nothing to load, nothing to report.
    if (entry.empty()) return;
    if (const std::optional<Buffer> document = environment_.ReadEntry(entry))
      widget.LoadRichText(*document);
    else
      environment_.Channel.Tell("Error: File \"" + entry + "\" Missing", "Rich Edit Error");
  } else if (key == "file") {
    // A missing picture leaves the control empty, without a word.
    if (const std::optional<Buffer> picture = environment_.ReadEntry(value))
      if (!widget.LoadPicture(*picture, value)) throw Error("The picture \"" + value + "\" cannot be read");
  } else if (key == "tile") {
    // A false value does nothing; it does not undo an earlier tiling.
    if (Truth(value)) widget.TilePicture();
  } else if (const auto flag = FlagOf(key)) {
    widget.SetFlag(*flag, Truth(value));
  }
}

Widget& TControlParser::AddControl(ControlKind kind, const AnsiString& name, const ControlBounds& bounds,
                                   const FontSpec& font, const WideString& caption) {
  // The name is claimed before the widget is made, so a taken one throws with nothing created.
  // Unlike BuildControl, this reserves even an empty name and does not ask IsIdentifier; the
  // bounds do not pass InRange either.
  if (!environment_.TakenNames.insert(AsciiLowerCase(name)).second)
    throw Error("A component named " + name + " already exists");
  PageControl control{name, kind, environment_.Factory.Create(kind, name), bounds, caption};
  // Refers to the widget the unique_ptr owns, so it stays valid after the move below and when
  // controls_ grows later.
  Widget& widget = *control.Control;
  widget.SetBounds(bounds);
  widget.SetFont(font);
  widget.SetText(texts::ResolveDisplayText(environment_.Languages, environment_.Strings, caption));
  controls_.push_back(std::move(control));
  return widget;
}

void TControlParser::HideAll() {
  for (PageControl& control : controls_) control.Control->SetVisible(false);
}

void TControlParser::ShowAll() {
  for (PageControl& control : controls_) control.Control->SetVisible(true);
}

void TControlParser::SendAllToBack() {
  // With A, B and C in the layout, C goes back first, then B behind it, then A behind both, which
  // leaves C in front.
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) it->Control->SendToBack();
}

void TControlParser::RefreshTexts() {
  for (PageControl& control : controls_) {
    const WideString shown =
        texts::ResolveDisplayText(environment_.Languages, environment_.Strings, control.RawText);
    // Other kinds are left alone: an edit may hold what the user typed, and memos, rich texts and
    // buttons from a layout have no raw text to resolve.
    if (control.Kind == ControlKind::Label || control.Kind == ControlKind::Radio ||
        control.Kind == ControlKind::CheckBox)
      control.Control->SetText(shown);
    else if (control.Kind == ControlKind::Panel)
      control.Control->SetText(platform::AnsiToWide(platform::WideToAnsi(shown)));
  }
}

}  // namespace qvp::ui
