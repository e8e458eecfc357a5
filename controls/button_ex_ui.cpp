/*
 * Turns pointer enter and leave events into notifications and passes other events to the base
 * button.
 */
#include "controls/button_ex_ui.h"

#include "kit/paint_manager_ui.h"

void* CButtonExUI::GetInterface(const std::string& name) {
  if (name == "ButtonEx") return this;
  return CButtonUI::GetInterface(name);
}

void CButtonExUI::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_MOUSEENTER || event.Type == UIEVENT_MOUSELEAVE) {
    // A disabled button swallows both events: no notification, and the base is not told.
    if (!IsEnabled()) return;
    bool enter = event.Type == UIEVENT_MOUSEENTER;
    SetHotState(enter);
    Invalidate();
    if (m_pManager) m_pManager->SendNotify(this, enter ? "onhot" : "offhot", event.wParam, event.lParam);
    return;
  }
  CButtonUI::DoEvent(event);
}
