#pragma once
// The Win32 verification window (TFrmVerify): a centred tool window with a
// client area of 321x70, "MS Shell Dlg 2" 8 pt, two labels and a smooth
// progress bar.
#include <windows.h>

#include <memory>
#include <string>

#include "ui/verify_view.h"

namespace qvp::ui::win32 {

class TFrmVerify : public VerifyView {
 public:
  TFrmVerify();
  ~TFrmVerify() override;
  TFrmVerify(const TFrmVerify&) = delete;
  TFrmVerify& operator=(const TFrmVerify&) = delete;

  void SetStatus(const AnsiString& text) override;
  void SetProgress(int position, int maximum) override;
  void Repaint() override;
  bool Visible() const override { return window_ != nullptr; }

  HWND Window() const { return window_; }
  HWND Label1() const { return label1_; }
  HWND StatusLabel() const { return statusLabel_; }
  HWND ProgressBar1() const { return progressBar1_; }

 private:
  void FitLabel(HWND label, const std::wstring& text, int minimumWidth);

  HWND window_ = nullptr;
  HWND label1_ = nullptr;
  HWND statusLabel_ = nullptr;
  HWND progressBar1_ = nullptr;
  HFONT font_ = nullptr;
};

}  // namespace qvp::ui::win32
