#include "kit/list_body_ui.h"

#include "kit/list_ui.h"

CListBodyUI::CListBodyUI(CListUI* owner) : m_pOwner(owner) {
  m_bVScrollEnabled = true;
  m_lineSize = 24;
}

void CListBodyUI::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_KEYDOWN && m_pOwner) {
    m_pOwner->DoEvent(event);
    return;
  }
  CVerticalLayoutUI::DoEvent(event);
}
