/*
 * Creates a popup on first use and then reuses it, moving and resizing it for each text. ShowAt
 * measures with the calling window's font and gives the same font to the label, so the measured
 * box fits what is drawn.
 */
#include "kit/tooltip_window.h"

#include <algorithm>

#include "kit/label_ui.h"
#include "kit/text.h"

namespace kit {

std::string TooltipWindow::GetSkinFile() {
  // The textpadding sums, 6+6 and 4+4, must match kPadX and kPadY in ShowAt.
  return R"(<Window><Label name="tip" bkcolor="#FFFFFFF4" bordersize="1" bordercolor="#FF8D99A6"
      textcolor="#FF2B3A4A" textpadding="6,4,6,4" align="left" multiline="true"/></Window>)";
}

void TooltipWindow::ShowAt(HWND owner, CPaintManagerUI& from, const std::string& text, POINT screen) {
  if (!m_hWnd) {
    Create(owner, "", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST, RECT{screen.x, screen.y, screen.x + 1, screen.y + 1});
    if (!m_hWnd) return;
  }
  auto* label = dynamic_cast<CLabelUI*>(m_PaintManager.FindControl("tip"));
  if (!label) return;
  const FontSpec& font = from.GetDefaultFont();
  m_PaintManager.SetDefaultFont(font);
  label->SetText(text);
  // One line up to 600 pixels; a longer text wraps onto more lines.
  constexpr int kMaxWidth = 600, kPadX = 12, kPadY = 8;
  const Size wrapped = MeasureText(text, font, DT_WORDBREAK, kMaxWidth - kPadX);
  const int w = std::min(wrapped.cx + kPadX, kMaxWidth);
  // Measured again at the final width: text 100 wide gives w = 112 and is laid out in 100.
  const Size s = MeasureText(text, font, DT_WORDBREAK, w - kPadX);
  const int h = std::max(s.cy, LineHeight(font)) + kPadY;
  RECT area = ::GetWorkArea(owner);
  int x = std::max(area.left, std::min(screen.x, area.right - w));
  // Flips above the point when the bottom would overflow: bottom 1000, y 990, h 30 gives 936.
  int y = screen.y + h > area.bottom ? screen.y - h - 24 : screen.y;
  ::MoveWindow(m_hWnd, x, y, w, h, true);
  ::ShowWindow(m_hWnd, SW_SHOWNOACTIVATE);
}

void TooltipWindow::Hide() {
  if (m_hWnd && ::IsWindowVisible(m_hWnd)) ::ShowWindow(m_hWnd, SW_HIDE);
}

std::string TooltipWindow::Text() const {
  auto* self = const_cast<TooltipWindow*>(this);
  CControlUI* label = self->m_PaintManager.FindControl("tip");
  return label ? label->GetText() : std::string();
}

}  // namespace kit
