/*
 * Keeps a gauge's range, progress, caption and colours consistent and works out what its painter
 * needs. Setters ignore a value that changes nothing, unless a refresh is forced, and otherwise
 * ask for painting through the callback. A change of range goes through Reassign, which runs
 * SetProgress again so that an automatic caption follows.
 */
#include "ui/pages/grad_gauge.h"

#include <algorithm>
#include <string>

namespace qvp::ui {

std::int32_t MulDivRounded(std::int32_t a, std::int32_t b, std::int32_t c) {
  if (c == 0) return -1;  // as Windows answers
  const std::int64_t product = static_cast<std::int64_t>(a) * b;
  // Half the divisor is added to the magnitude and the sign is put back afterwards: 5 * 1 / 2
  // gives 3, and -5 * 1 / 2 gives -3.
  const std::int64_t half = (c < 0 ? -static_cast<std::int64_t>(c) : c) / 2;
  const bool negative = (product < 0) != (c < 0);
  const std::int64_t magnitude = ((product < 0 ? -product : product) + half) / (c < 0 ? -std::int64_t{c} : c);
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

TGradGauge::TGradGauge(std::function<void(bool now)> repaint) : repaint_(std::move(repaint)) {}

void TGradGauge::Repaint(bool now) const {
  if (repaint_) repaint_(now);
}

void TGradGauge::SetProgress(std::int32_t value) {
  value = std::clamp(value, min_, max_);
  // Compared after clamping: a gauge at 100 of 100 that is given 150 does not repaint.
  if (value == progress_ && !forceRefresh_) return;
  progress_ = value;
  if (autocaption_) {
    // The caption truncates where the bar rounds.
    caption_ = max_ > 0 ? std::to_string(static_cast<std::int64_t>(progress_ - min_) * 100 /
                                         (static_cast<std::int64_t>(max_) - min_)) +
                              "%"
                        : "0%";
  }
  // The flag is shared by all gauges, so the first one to get this far uses it up.
  forceRefresh_ = false;
  Repaint(true);
}

void TGradGauge::Reassign() {
  if (autocaption_) {
    // The progress itself may be unchanged, and SetProgress would then return before renewing the
    // caption.
    forceRefresh_ = true;
    SetProgress(progress_);
  }
  Repaint(false);
}

void TGradGauge::SetMin(std::int32_t value) {
  // Keeps the minimum below the maximum. To go from 0..100 to 200..300, set the maximum first, or
  // the new minimum is ignored.
  if (value == min_ || value >= max_) return;
  min_ = value;
  progress_ = std::max(progress_, min_);
  Reassign();
}

void TGradGauge::SetMax(std::int32_t value) {
  if (value == max_ || value <= min_) return;
  max_ = value;
  progress_ = std::min(progress_, max_);
  Reassign();
}

void TGradGauge::SetAutocaption(bool on) {
  if (on == autocaption_) return;
  autocaption_ = on;
  if (on) {
    forceRefresh_ = true;
    SetProgress(progress_);
  }
  Repaint(false);
}

void TGradGauge::SetCaption(const AnsiString& caption) {
  if (caption == caption_) return;
  caption_ = caption;
  Repaint(true);
}

void TGradGauge::SetColor1(std::uint32_t colour) {
  if (colour == color1_) return;
  color1_ = colour;
  ++gradientVersion_;
  Repaint(false);
}

void TGradGauge::SetColor2(std::uint32_t colour) {
  if (colour == color2_) return;
  color2_ = colour;
  ++gradientVersion_;
  Repaint(false);
}

void TGradGauge::SetBackcolor(std::uint32_t colour) {
  if (colour == backcolor_) return;
  backcolor_ = colour;
  Repaint(false);
}

void TGradGauge::SetBorderColor(std::uint32_t colour) {
  if (colour == borderColor_) return;
  borderColor_ = colour;
  Repaint(false);
}

void TGradGauge::SetBorderStyle(TggBorderStyle style) {
  if (style == borderStyle_) return;
  borderStyle_ = style;
  Repaint(false);
}

std::int32_t TGradGauge::Percent() const {
  const std::int64_t span = static_cast<std::int64_t>(max_) - min_;
  if (span <= 0) return 0;
  const std::int64_t scaled = (static_cast<std::int64_t>(progress_) - min_) * 100;
  std::int64_t whole = scaled / span;
  const std::int64_t rest = scaled % span;
  // In a range of 0 to 200, progress 1 is 0.5 percent and gives 0, while progress 3 is 1.5 and
  // gives 2.
  if (rest * 2 > span || (rest * 2 == span && whole % 2 != 0)) ++whole;
  return static_cast<std::int32_t>(whole);
}

// Three pixels stay unfilled even at 100 percent; a width of 203 at 50 percent gives 100.
int TGradGauge::FilledWidth(int width) const { return std::max(0, (width - 3) * Percent() / 100); }

std::uint32_t TGradGauge::BandColour(int k) const {
  std::uint32_t colour = 0;
  // Blends each colour byte separately; band 0 gives the first colour and band 255 exactly the
  // second.
  for (int shift = 0; shift <= 16; shift += 8) {
    const int from = static_cast<int>((color1_ >> shift) & 0xFF);
    const int to = static_cast<int>((color2_ >> shift) & 0xFF);
    colour |= static_cast<std::uint32_t>(from + MulDivRounded(k, to - from, 255)) << shift;
  }
  return colour;
}

}  // namespace qvp::ui
