#pragma once
// The controls a wizard page is made of, as the page logic sees them. The
// layout parser and the page controller drive controls only through this
// interface: the Windows build creates real windows, the headless build
// records what it was told (unattended runs and the native tests).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "base/types.h"

namespace qvp::ui {

class TGradGauge;

enum class ControlKind {
  Label,
  Edit,
  ShellTree,
  Button,
  Image,
  Panel,
  Bevel,
  Memo,
  RichEdit,
  Gauge,
  Radio,
  CheckBox,
};

// Position and size in 96-DPI pixels, relative to the page area.
struct ControlBounds {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  bool operator==(const ControlBounds&) const = default;
};

// Colours are 0x00BBGGRR, red in the lowest byte.
struct FontSpec {
  WideString Face = u"Tahoma";
  int Size = 8;  // points
  std::uint32_t Colour = 0;
  bool OwnColour = false;  // false: the page area's font colour
  bool Bold = false;
  bool operator==(const FontSpec&) const = default;
};

enum class ControlFlag { AutoSize, WordWrap, Transparent, Checked, Border, Stretch, Center };

// The folder tree's optional colours; each applies once set.
struct TreeColours {
  std::optional<std::uint32_t> Font;
  std::optional<std::uint32_t> SelectedFont;
  std::optional<std::uint32_t> SelectedBack;
};

class Widget {
 public:
  virtual ~Widget() = default;
  virtual ControlKind Kind() const = 0;
  virtual void SetText(const WideString& text) = 0;
  virtual WideString Text() const = 0;
  virtual void SetBounds(const ControlBounds& bounds) = 0;
  virtual ControlBounds Bounds() const = 0;
  virtual void SetVisible(bool visible) = 0;
  virtual bool Visible() const = 0;
  virtual void SetEnabled(bool enabled) = 0;
  virtual bool Enabled() const = 0;
  virtual void SetFont(const FontSpec& font) = 0;
  virtual FontSpec Font() const = 0;
  virtual void SetColour(std::uint32_t colour) = 0;  // the background
  virtual void SetFlag(ControlFlag flag, bool on) = 0;
  virtual bool Flag(ControlFlag flag) const = 0;
  // A picture from its file's bytes; the name's extension says the format.
  // False when the bytes are no picture of a format the control reads.
  virtual bool LoadPicture(const Buffer& bytes, const AnsiString& name) = 0;
  // The loaded picture repeated over the whole control; nothing without a
  // picture of non-zero size.
  virtual void TilePicture() = 0;
  // A rich text document when the bytes are one, plain text otherwise.
  virtual void LoadRichText(const Buffer& bytes) = 0;
  // Behind every other control of the page area.
  virtual void SendToBack() = 0;
  // Sets the colours given; those left empty stay as they were.
  virtual void SetTreeColours(const TreeColours& colours) = 0;
  // A folder tree: selects the node of that folder (a path ending in "\"),
  // expanding the way to it. False when the tree holds no such node.
  virtual bool SelectFolder(const AnsiString& path) = 0;
  // The selected folder's path with "\" at its end; empty without one.
  virtual AnsiString SelectedFolder() const = 0;
  // Called when the user (or the program) changes an edit's text or a tree's selection.
  virtual void SetChangeHandler(std::function<void()> handler) = 0;
  // The gauge's state, for gauges only.
  virtual TGradGauge* Gauge() { return nullptr; }
};

// Creates the controls on one page area.
class WidgetFactory {
 public:
  virtual ~WidgetFactory() = default;
  virtual std::unique_ptr<Widget> Create(ControlKind kind, const AnsiString& name) = 0;
};

}  // namespace qvp::ui
