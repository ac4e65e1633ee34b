/*
 * Keeps in memory what a real control would show and calls the change handler when an edit's text
 * or a tree's folder changes, so that pages can run without a screen. The factory gives each
 * widget it creates a pointer to one shared stacking list, front control first. PictureSize reads
 * just the header of an image, and LoadPicture uses it to give a widget its picture's size.
 */
#include "ui/headless/recording_widgets.h"

#include <algorithm>

#include "base/endian.h"

namespace qvp::ui {

RecordingWidget::RecordingWidget(ControlKind kind, AnsiString name, std::vector<RecordingWidget*>* stacking)
    : kind_(kind), name_(std::move(name)), stacking_(stacking) {
  // New controls come to the front, as new child windows do.
  if (stacking_) stacking_->insert(stacking_->begin(), this);
  if (kind_ == ControlKind::Gauge) bounds_ = {0, 0, TGradGauge::kCreatedWidth, TGradGauge::kCreatedHeight};
}

void RecordingWidget::SetText(const WideString& text) {
  // Compared before the assignment, so that setting the same text again raises no event.
  const bool changed = text != text_;
  text_ = text;
  if (changed && kind_ == ControlKind::Edit && changed_) changed_();
}

bool RecordingWidget::SelectFolder(const AnsiString& path) {
  if (kind_ != ControlKind::ShellTree) return false;
  const bool changed = path != selectedFolder_;
  selectedFolder_ = path;
  if (changed && changed_) changed_();
  return true;
}

bool RecordingWidget::Flag(ControlFlag flag) const {
  const auto it = flags_.find(flag);
  return it != flags_.end() && it->second;
}

bool RecordingWidget::LoadPicture(const Buffer& bytes, const AnsiString& name) {
  if (bytes.empty()) return false;
  pictureName_ = name;
  const auto size = PictureSize(bytes);
  // Bytes of an unknown format still load, with size 0 by 0, which keeps TilePicture from tiling
  // them.
  pictureWidth_ = size ? size->first : 0;
  pictureHeight_ = size ? size->second : 0;
  tiled_ = false;
  return true;
}

void RecordingWidget::TilePicture() {
  if (pictureWidth_ > 0 && pictureHeight_ > 0) tiled_ = true;
}

void RecordingWidget::LoadRichText(const Buffer& bytes) {
  static const char kRtf[] = "{\\rtf";
  richText_ = bytes.size() >= 5 && std::equal(kRtf, kRtf + 5, bytes.begin());
  // Each byte becomes one character with no decoding, and RTF markup stays in the text.
  text_ = WideString(bytes.begin(), bytes.end());
}

void RecordingWidget::SendToBack() {
  if (!stacking_) return;
  stacking_->erase(std::remove(stacking_->begin(), stacking_->end(), this), stacking_->end());
  stacking_->push_back(this);
}

void RecordingWidget::SetTreeColours(const TreeColours& colours) {
  if (colours.Font) tree_.Font = colours.Font;
  if (colours.SelectedFont) tree_.SelectedFont = colours.SelectedFont;
  if (colours.SelectedBack) tree_.SelectedBack = colours.SelectedBack;
}

std::unique_ptr<Widget> RecordingWidgetFactory::Create(ControlKind kind, const AnsiString& name) {
  return std::make_unique<RecordingWidget>(kind, name, &stacking_);
}

std::optional<std::pair<int, int>> PictureSize(const Buffer& bytes) {
  // PNG stores its numbers with the high byte first, unlike BMP and GIF: bytes 0, 0, 1, 64 give
  // 320.
  auto big32 = [&](std::size_t at) {
    return static_cast<int>((bytes[at] << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3]);
  };
  // The length checks reach to the end of the last field read: a PNG's height takes bytes 20 to
  // 23, so 24 are needed.
  if (bytes.size() >= 24 && bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G')
    return std::pair{big32(16), big32(20)};
  if (bytes.size() >= 26 && bytes[0] == 'B' && bytes[1] == 'M') {
    const auto height = static_cast<std::int32_t>(LoadLE32(bytes.data() + 22));
    return std::pair{static_cast<int>(static_cast<std::int32_t>(LoadLE32(bytes.data() + 18))),
                     height < 0 ? -height : height};  // top-down bitmaps have a negative height
  }
  if (bytes.size() >= 10 && bytes[0] == 'G' && bytes[1] == 'I' && bytes[2] == 'F')
    return std::pair{static_cast<int>(LoadLE16(bytes.data() + 6)),
                     static_cast<int>(LoadLE16(bytes.data() + 8))};
  return std::nullopt;
}

}  // namespace qvp::ui
