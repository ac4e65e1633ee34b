/*
 * Supplies a verification view that ignores status, progress and repaint calls and reports itself
 * as not visible, for runs without a desktop.
 */
#include "ui/verify_view.h"

namespace qvp::ui {
namespace {

class HeadlessVerifyView : public VerifyView {
 public:
  void SetStatus(const AnsiString&) override {}
  void SetProgress(int, int) override {}
  void Repaint() override {}
  bool Visible() const override { return false; }
};

}  // namespace

std::unique_ptr<VerifyView> CreateHeadlessVerifyView() { return std::make_unique<HeadlessVerifyView>(); }

}  // namespace qvp::ui
