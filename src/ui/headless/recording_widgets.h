#pragma once
// Controls without windows: each keeps what it was told, so that unattended
// runs can go through the pages and the tests can read them back.
#include <map>
#include <memory>
#include <vector>

#include "ui/pages/grad_gauge.h"
#include "ui/pages/widget.h"

namespace qvp::ui {

class RecordingWidget : public Widget {
 public:
  RecordingWidget(ControlKind kind, AnsiString name, std::vector<RecordingWidget*>* stacking);

  ControlKind Kind() const override { return kind_; }
  void SetText(const WideString& text) override;
  WideString Text() const override { return text_; }
  void SetBounds(const ControlBounds& bounds) override { bounds_ = bounds; }
  ControlBounds Bounds() const override { return bounds_; }
  void SetVisible(bool visible) override { visible_ = visible; }
  bool Visible() const override { return visible_; }
  void SetEnabled(bool enabled) override { enabled_ = enabled; }
  bool Enabled() const override { return enabled_; }
  void SetFont(const FontSpec& font) override { font_ = font; }
  FontSpec Font() const override { return font_; }
  void SetColour(std::uint32_t colour) override { colour_ = colour; }
  void SetFlag(ControlFlag flag, bool on) override { flags_[flag] = on; }
  bool Flag(ControlFlag flag) const override;
  bool LoadPicture(const Buffer& bytes, const AnsiString& name) override;
  void TilePicture() override;
  void LoadRichText(const Buffer& bytes) override;
  void SendToBack() override;
  void SetTreeColours(const TreeColours& colours) override;
  TGradGauge* Gauge() override { return kind_ == ControlKind::Gauge ? &gauge_ : nullptr; }
  // Any folder may be selected: there is no disk to browse.
  bool SelectFolder(const AnsiString& path) override;
  AnsiString SelectedFolder() const override { return selectedFolder_; }
  void SetChangeHandler(std::function<void()> handler) override { changed_ = std::move(handler); }

  const AnsiString& Name() const { return name_; }
  std::optional<std::uint32_t> Colour() const { return colour_; }
  const TreeColours& Tree() const { return tree_; }
  // The picture's name, its size when its header tells it, and whether it was tiled.
  const AnsiString& PictureName() const { return pictureName_; }
  int PictureWidth() const { return pictureWidth_; }
  int PictureHeight() const { return pictureHeight_; }
  bool Tiled() const { return tiled_; }
  bool RichText() const { return richText_; }

 private:
  ControlKind kind_;
  AnsiString name_;
  std::vector<RecordingWidget*>* stacking_;
  WideString text_;
  ControlBounds bounds_;
  bool visible_ = true;
  bool enabled_ = true;
  FontSpec font_;
  std::optional<std::uint32_t> colour_;
  std::map<ControlFlag, bool> flags_;
  AnsiString pictureName_;
  int pictureWidth_ = 0;
  int pictureHeight_ = 0;
  bool tiled_ = false;
  bool richText_ = false;
  TreeColours tree_;
  TGradGauge gauge_;
  AnsiString selectedFolder_;
  std::function<void()> changed_;
};

// Creates recording controls and keeps the page area's stacking order, front first.
class RecordingWidgetFactory : public WidgetFactory {
 public:
  std::unique_ptr<Widget> Create(ControlKind kind, const AnsiString& name) override;
  const std::vector<RecordingWidget*>& Stacking() const { return stacking_; }

 private:
  std::vector<RecordingWidget*> stacking_;
};

// Width and height from a PNG, BMP or GIF header; nothing for other bytes.
std::optional<std::pair<int, int>> PictureSize(const Buffer& bytes);

}  // namespace qvp::ui
