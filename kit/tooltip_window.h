#pragma once
// The small window that shows a control's tooltip near the pointer.
#include <string>

#include "kit/window_impl_base.h"

class CLabelUI;

namespace kit {

class TooltipWindow : public WindowImplBase {
 public:
  const char* GetWindowClassName() const override { return "TooltipWnd"; }
  std::string GetSkinFile() override;
  // Shows `text` with its top-left at the screen point, made once per owner.
  void ShowAt(HWND owner, CPaintManagerUI& from, const std::string& text, POINT screen);
  void Hide();
  HWND Handle() const { return m_hWnd; }
  std::string Text() const;
};

}  // namespace kit
