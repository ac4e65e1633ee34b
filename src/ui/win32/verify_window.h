#pragma once
// The Win32 verification window (TFrmVerify): a centred tool window with a
// client area of 321x70, "MS Shell Dlg 2" 8 pt, two labels and a smooth
// progress bar.
#include <windows.h>

#include <memory>
#include <string>

#include "platform/win32/owners.h"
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
  bool Visible() const override { return static_cast<bool>(window_); }

  HWND Window() const { return window_.Get(); }
  HWND Label1() const { return label1_; }
  HWND StatusLabel() const { return statusLabel_; }
  HWND ProgressBar1() const { return progressBar1_; }

  // The window's messages, all given the default handling.
  LRESULT OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

 private:
  void FitLabel(HWND label, const std::wstring& text, int minimumWidth);

  // The font outlives the window whose controls use it.
  platform::win32::GdiObject<HFONT> font_;
  platform::win32::WindowHandle window_;
  HWND label1_ = nullptr;
  HWND statusLabel_ = nullptr;
  HWND progressBar1_ = nullptr;
};

}  // namespace qvp::ui::win32
