#pragma once
// The small "Verifying Contents" window that start-up shows while it checks
// the archive. No message loop runs meanwhile, so every change is followed
// by an explicit repaint.
#include <memory>

#include "base/types.h"

namespace qvp::ui {

class VerifyView {
 public:
  virtual ~VerifyView() = default;
  virtual void SetStatus(const AnsiString& text) = 0;
  virtual void SetProgress(int position, int maximum) = 0;
  virtual void Repaint() = 0;
  // Whether anything is shown (the start-up keeps a shown window up for 500 ms).
  virtual bool Visible() const = 0;
};

// The real window where there is a desktop (Windows); a headless view elsewhere.
std::unique_ptr<VerifyView> CreateVerifyWindow();
// Shows nothing: unattended runs.
std::unique_ptr<VerifyView> CreateHeadlessVerifyView();

}  // namespace qvp::ui
