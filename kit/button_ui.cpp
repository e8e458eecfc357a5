#include "kit/button_ui.h"

#include "kit/canvas.h"
#include "kit/messages.h"
#include "kit/paint_manager_ui.h"
#include "kit/text.h"

CButtonUI::CButtonUI() { m_uTextStyle = kit::DT_SINGLELINE | kit::DT_VCENTER | kit::DT_CENTER | kit::DT_END_ELLIPSIS; }

// The result is a CButtonUI pointer passed as void*, so callers must cast it back to that type.
void* CButtonUI::GetInterface(const std::string& name) {
  if (name == "Button") return this;
  return CLabelUI::GetInterface(name);
}

// A hidden or disabled button refuses and sends nothing. Without a manager the result is still
// true, though no notification goes out.
bool CButtonUI::Activate() {
  if (!IsVisible() || !IsEnabled()) return false;
  if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_CLICK);
  return true;
}

void CButtonUI::SetHotState(bool hot) {
  unsigned s = hot ? (m_uButtonState | UISTATE_HOT) : (m_uButtonState & ~UISTATE_HOT);
  if (s == m_uButtonState) return;
  m_uButtonState = s;
  Invalidate();
}

void CButtonUI::SetEnabled(bool enable) {
  CControlUI::SetEnabled(enable);
  // Dropping the captured bit cancels a press under way, so its later release does not click. The
  // hot bit goes too and returns with the next mouse enter.
  if (!enable) m_uButtonState = 0;
}

bool CButtonUI::SetAttribute(const std::string& name, const std::string& value) {
  using namespace kit;
  if (name == "normalimage") SetNormalImage(value);
  else if (name == "hotimage") SetHotImage(value);
  else if (name == "pushedimage") SetPushedImage(value);
  else if (name == "focusedimage") m_sFocusedImage = value;
  else if (name == "disabledimage") SetDisabledImage(value);
  else if (name == "foreimage") SetForeImage(value);
  else if (name == "hotforeimage") m_sHotForeImage = value;
  else if (name == "hottextcolor") SetHotTextColor(ParseColorValue(value));
  else if (name == "pushedtextcolor") m_dwPushedTextColor = ParseColorValue(value);
  else if (name == "focusedtextcolor") m_dwFocusedTextColor = ParseColorValue(value);
  else if (name == "hotbkcolor") m_dwHotBkColor = ParseColorValue(value);
  else return CLabelUI::SetAttribute(name, value);
  return true;
}

void CButtonUI::DoEvent(TEventUI& event) {
  switch (event.Type) {
    case UIEVENT_KEYDOWN:
      if (event.chKey == static_cast<int>(VK_SPACE) || event.chKey == static_cast<int>(VK_RETURN)) {
        Activate();
        return;
      }
      break;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
      // A press outside the item changes nothing, yet the event still ends here and does not reach
      // the label.
      if (m_rcItem.Contains(event.ptMouse)) {
        m_uButtonState |= UISTATE_PUSHED | UISTATE_CAPTURED;
        Invalidate();
      }
      return;
    case UIEVENT_MOUSEMOVE:
      // Captured outlives leaving the item, so dragging out and back in shows the button pushed
      // again.
      if (m_uButtonState & UISTATE_CAPTURED) {
        unsigned s = m_rcItem.Contains(event.ptMouse) ? (m_uButtonState | UISTATE_PUSHED)
                                                      : (m_uButtonState & ~UISTATE_PUSHED);
        if (s != m_uButtonState) {
          m_uButtonState = s;
          Invalidate();
        }
      }
      return;
    case UIEVENT_BUTTONUP:
      if (m_uButtonState & UISTATE_CAPTURED) {
        bool inside = m_rcItem.Contains(event.ptMouse);
        m_uButtonState &= ~(UISTATE_PUSHED | UISTATE_CAPTURED);
        Invalidate();
        // Runs after the bits are cleared, so whoever handles the click finds the button already
        // released.
        if (inside) Activate();
      }
      return;
    case UIEVENT_MOUSEENTER:
      SetHotState(true);
      return;
    case UIEVENT_MOUSELEAVE:
      SetHotState(false);
      return;
    default:
      break;
  }
  CLabelUI::DoEvent(event);
}

void CButtonUI::PaintStatusImage(kit::Canvas& canvas) {
  // The order is disabled, pushed, hot, focused. A state whose picture is unset or fails to draw
  // falls back to the normal picture, not to the next state: a pushed button without a pushed
  // picture skips the hot one.
  if (!IsEnabled()) {
    if (!m_sDisabledImage.empty() && DrawImage(canvas, m_sDisabledImage)) goto fore;
  } else if (m_uButtonState & UISTATE_PUSHED) {
    if (!m_sPushedImage.empty() && DrawImage(canvas, m_sPushedImage)) goto fore;
  } else if (m_uButtonState & UISTATE_HOT) {
    if (kit::AlphaOf(m_dwHotBkColor)) canvas.FillRect(m_rcItem, m_dwHotBkColor);
    if (!m_sHotImage.empty() && DrawImage(canvas, m_sHotImage)) goto fore;
  } else if (m_bFocused && !m_sFocusedImage.empty()) {
    if (DrawImage(canvas, m_sFocusedImage)) goto fore;
  }
  if (!m_sNormalImage.empty()) DrawImage(canvas, m_sNormalImage);
fore:
  // Tests the hot bit alone, so the hot fore picture also shows while the button is pushed under
  // the pointer.
  if ((m_uButtonState & UISTATE_HOT) && !m_sHotForeImage.empty()) DrawImage(canvas, m_sHotForeImage);
  else if (!m_sForeImage.empty()) DrawImage(canvas, m_sForeImage);
}

void CButtonUI::PaintText(kit::Canvas& canvas) {
  // A colour of 0 counts as unset. Unlike the pictures, a pushed button without a pushed colour
  // goes on to try the hot and then the focused colour.
  Color c = m_dwTextColor ? m_dwTextColor : 0xFF000000;
  if (!IsEnabled()) c = m_dwDisabledTextColor ? m_dwDisabledTextColor : 0xFFA7A6AA;
  else if ((m_uButtonState & UISTATE_PUSHED) && m_dwPushedTextColor) c = m_dwPushedTextColor;
  else if ((m_uButtonState & UISTATE_HOT) && m_dwHotTextColor) c = m_dwHotTextColor;
  else if (m_bFocused && m_dwFocusedTextColor) c = m_dwFocusedTextColor;
  DrawLabelText(canvas, m_rcItem.Deflate(m_rcTextPadding), m_sText, c);
}
