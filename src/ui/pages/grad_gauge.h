#pragma once
// The gradient gauge's state and arithmetic, apart from any window: the
// setters' rules, the captions, the filled width and the 256 colour bands of
// its gradient. The window that paints it (or the headless record) asks
// here. Used on the window's thread only: the worker thread's progress
// arrives by posted messages.
#include <cstdint>
#include <functional>

#include "base/types.h"

namespace qvp::ui {

enum class TggBorderStyle { ggSolid, ggRaised, ggLowered };

// Windows' MulDiv: a * b / c rounded to the nearest, halves away from zero.
std::int32_t MulDivRounded(std::int32_t a, std::int32_t b, std::int32_t c);

class TGradGauge {
 public:
  static constexpr std::uint32_t kDefaultBorder = 0x876E5A;
  static constexpr std::uint32_t kDefaultColour = 0xD1AA94;
  static constexpr int kCreatedWidth = 200;
  static constexpr int kCreatedHeight = 40;
  static constexpr int kBands = 256;

  // repaint(now): now asks for painting at once, otherwise when the window
  // next paints.
  explicit TGradGauge(std::function<void(bool now)> repaint = {});

  void SetProgress(std::int32_t value);
  void SetMin(std::int32_t value);
  void SetMax(std::int32_t value);
  void SetAutocaption(bool on);
  void SetCaption(const AnsiString& caption);
  void SetColor1(std::uint32_t colour);
  void SetColor2(std::uint32_t colour);
  void SetBackcolor(std::uint32_t colour);
  void SetBorderColor(std::uint32_t colour);
  void SetBorderStyle(TggBorderStyle style);

  std::int32_t Progress() const { return progress_; }
  std::int32_t Min() const { return min_; }
  std::int32_t Max() const { return max_; }
  bool Autocaption() const { return autocaption_; }
  const AnsiString& Caption() const { return caption_; }
  std::uint32_t Color1() const { return color1_; }
  std::uint32_t Color2() const { return color2_; }
  std::uint32_t Backcolor() const { return backcolor_; }
  std::uint32_t BorderColor() const { return borderColor_; }
  TggBorderStyle BorderStyle() const { return borderStyle_; }
  // Counts the gradient's remakes: a window remakes its bitmap when it changes.
  std::uint32_t GradientVersion() const { return gradientVersion_; }

  // The rounded percentage the bar shows (halves to even).
  std::int32_t Percent() const;
  // The bar's filled width in a gauge width pixels wide.
  int FilledWidth(int width) const;
  // The colour of band k (0 to 255) of the gradient and where it lies in a bitmap height pixels high.
  std::uint32_t BandColour(int k) const;
  int BandTop(int k, int height) const { return MulDivRounded(k, height, kBands); }

  // The next progress assignment repaints even when the value stays.
  static void ForceRefresh() { forceRefresh_ = true; }

 private:
  void Reassign();
  void Repaint(bool now) const;

  std::function<void(bool)> repaint_;
  std::int32_t min_ = 0;
  std::int32_t max_ = 100;
  std::int32_t progress_ = 0;
  AnsiString caption_ = "0%";
  bool autocaption_ = true;
  std::uint32_t color1_ = kDefaultColour;
  std::uint32_t color2_ = kDefaultColour;
  std::uint32_t backcolor_ = 0xFFFFFF;
  std::uint32_t borderColor_ = kDefaultBorder;
  TggBorderStyle borderStyle_ = TggBorderStyle::ggSolid;
  std::uint32_t gradientVersion_ = 0;
  static inline bool forceRefresh_ = false;
};

}  // namespace qvp::ui
