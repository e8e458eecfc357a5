#include "kit/list_header_item_ui.h"

#include <algorithm>

#include "kit/canvas.h"
#include "kit/image_string.h"
#include "kit/paint_manager_ui.h"
#include "kit/text.h"

CListHeaderItemUI::CListHeaderItemUI() : m_uTextStyle(kit::DT_VCENTER | kit::DT_CENTER | kit::DT_SINGLELINE) {
  m_cxyFixed.cy = 0;
  // This is also the narrowest a drag can make the column, unless the minimum is changed later.
  m_cxyMin.cx = 8;
}

void* CListHeaderItemUI::GetInterface(const std::string& name) {
  if (name == "ListHeaderItem") return this;
  return CHorizontalLayoutUI::GetInterface(name);
}

// With a right edge at 300 and a separator width of 4, the strip runs from 296 to 300.
RECT CListHeaderItemUI::GetThumbRect() const {
  return RECT{m_rcItem.right - m_iSepWidth, m_rcItem.top, m_rcItem.right, m_rcItem.bottom};
}

SIZE CListHeaderItemUI::EstimateSize(SIZE) { return SIZE{m_cxyFixed.cx, m_cxyFixed.cy}; }

bool CListHeaderItemUI::SetAttribute(const std::string& name, const std::string& value) {
  using namespace kit;
  if (name == "dragable") m_bDragable = ParseBool(value);
  else if (name == "sepwidth") m_iSepWidth = std::max(0, ParseInt(value));
  else if (name == "align") {
    m_uTextStyle = ParseAlign(value, m_uTextStyle);
    // Only a plain horizontal value is recorded for the column's rows; another value changes the
    // title's style alone. Left, with both bits clear, is recorded as 0, which still differs from
    // the -1 that means none was given.
    if (value == "left" || value == "center" || value == "right")
      m_iColumnAlign = static_cast<int>(m_uTextStyle & (DT_CENTER | DT_RIGHT));
  }
  else if (name == "endellipsis")
    m_uTextStyle = ParseBool(value) ? (m_uTextStyle | DT_END_ELLIPSIS) : (m_uTextStyle & ~DT_END_ELLIPSIS);
  else if (name == "textstyle") m_uTextStyle = static_cast<unsigned>(ParseInt(value));
  else if (name == "textcolor") m_dwTextColor = ParseColorValue(value);
  else if (name == "sepcolor") m_dwSepColor = ParseColorValue(value);
  else if (name == "font") m_iFont = ParseInt(value);
  else if (name == "showhtml") m_bShowHtml = ParseBool(value);
  else if (name == "textpadding") m_rcTextPadding = ParseRect(value);
  else if (name == "normalimage") m_sNormalImage = value;
  else if (name == "hotimage") m_sHotImage = value;
  else if (name == "pushedimage") m_sPushedImage = value;
  else if (name == "focusedimage") m_sFocusedImage = value;
  else if (name == "sepimage") m_sSepImage = value;
  else return CHorizontalLayoutUI::SetAttribute(name, value);
  return true;
}

void CListHeaderItemUI::DoEvent(TEventUI& event) {
  switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
    // The second press of a double click counts as a press too, so its release can send another
    // click.
    case UIEVENT_DBLCLICK:
      if (m_bDragable && GetThumbRect().Contains(event.ptMouse)) {
        m_dragStartX = event.ptMouse.x;
        m_dragStartWidth = m_rcItem.Width();
      } else {
        m_uButtonState |= UISTATE_PUSHED;
        Invalidate();
      }
      return;
    case UIEVENT_MOUSEMOVE:
      if (m_dragStartX >= 0) {
        // The width is worked out from where the drag began, not from the last move, so holding it
        // at a limit builds up no error. Starting at x 200 with width 80, a pointer at 230 gives
        // 110 and one at 100 gives the minimum, 8 by default. The maximum is applied last and wins
        // if the two conflict.
        int w = std::max(m_cxyMin.cx, m_dragStartWidth + event.ptMouse.x - m_dragStartX);
        w = std::min(w, m_cxyMax.cx);
        if (w != m_cxyFixed.cx) {
          m_cxyFixed.cx = w;
          NeedParentUpdate();
          // The rows follow the columns.
          if (m_pParent && m_pParent->GetParent()) m_pParent->GetParent()->NeedUpdate();
        }
      }
      return;
    case UIEVENT_BUTTONUP:
      // Ending a drag returns before the click test, so a resize does not also send a header
      // click.
      if (m_dragStartX >= 0) {
        m_dragStartX = -1;
        return;
      }
      if (m_uButtonState & UISTATE_PUSHED) {
        m_uButtonState &= ~UISTATE_PUSHED;
        Invalidate();
        // A release outside the title cancels the click; the pushed look has already been cleared
        // by then.
        if (m_rcItem.Contains(event.ptMouse) && m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_HEADERCLICK);
      }
      return;
    case UIEVENT_MOUSEENTER:
      m_uButtonState |= UISTATE_HOT;
      Invalidate();
      return;
    case UIEVENT_MOUSELEAVE:
      m_uButtonState &= ~UISTATE_HOT;
      Invalidate();
      return;
    default:
      break;
  }
  CHorizontalLayoutUI::DoEvent(event);
}

void CListHeaderItemUI::PaintStatusImage(kit::Canvas& canvas) {
  // Each image is tried only if the one before it was not drawn: pushed, then hot, then normal. A
  // pushed title without a pushed image can thus still show the hot one.
  bool drawn = false;
  if ((m_uButtonState & UISTATE_PUSHED) && !m_sPushedImage.empty()) drawn = DrawImage(canvas, m_sPushedImage);
  if (!drawn && (m_uButtonState & UISTATE_HOT) && !m_sHotImage.empty()) drawn = DrawImage(canvas, m_sHotImage);
  if (!drawn && !m_sNormalImage.empty()) DrawImage(canvas, m_sNormalImage);
  if (!m_sSepImage.empty() && m_pManager) {
    kit::DrawImageString(canvas, m_pManager->Images(), GetThumbRect(), m_sSepImage);
  } else if (kit::AlphaOf(m_dwSepColor)) {
    // Used only when no separator image is drawn. For a title from y 0 to 25 the line goes from 4
    // to 20, in the last pixel column inside the right edge.
    canvas.DrawLine(POINT{m_rcItem.right - 1, m_rcItem.top + 4}, POINT{m_rcItem.right - 1, m_rcItem.bottom - 5}, 1,
                    m_dwSepColor);
  }
}

void CListHeaderItemUI::PaintText(kit::Canvas& canvas) {
  if (m_sText.empty() || !m_pManager) return;
  RECT rc = m_rcItem.Deflate(m_rcTextPadding);
  rc.right = std::max(rc.left, rc.right - m_captionInsetRight);
  kit::DrawText(canvas, rc, m_sText, m_dwTextColor, m_pManager->GetFont(m_iFont), m_uTextStyle);
}
