/*
 * Lists menu elements as the rows of a popup menu, links them to the list so they can read its
 * colours and select themselves, and works out the menu's size from the visible rows.
 */
#include "kit/menu_ui.h"

#include <algorithm>

#include "kit/menu_element_ui.h"

CMenuUI::CMenuUI() {
  GetHeader()->SetVisible(false);
  GetList()->EnableScrollBar(false, false);
}

void* CMenuUI::GetInterface(const std::string& name) {
  if (name == "Menu") return this;
  return CListUI::GetInterface(name);
}

bool CMenuUI::Add(CControlUI* control) { return AddAt(control, GetCount()); }

bool CMenuUI::AddAt(CControlUI* control, int index) {
  if (auto* e = control ? static_cast<CMenuElementUI*>(control->GetInterface("MenuElement")) : nullptr) {
    if (!CListUI::AddAt(control, index)) return false;
    e->SetOwner(this);
    return true;
  }
  return CListUI::AddAt(control, index);
}

SIZE CMenuUI::EstimateSize(SIZE available) {
  int width = 0, height = 0;
  for (int i = 0; i < GetCount(); ++i) {
    CControlUI* c = GetItemAt(i);
    if (!c->IsOwnVisible()) continue;
    auto* item = static_cast<CMenuElementUI*>(c->GetInterface("MenuElement"));
    // A menu element's EstimateSize gives width 0 unless one is fixed, so NaturalSize is asked;
    // unpadded rows of 138 by 26 and 90 by 26 make 138 by 52.
    SIZE s = item ? item->NaturalSize(available) : c->EstimateSize(available);
    width = std::max(width, s.cx);
    height += s.cy + c->GetPadding().top + c->GetPadding().bottom;
  }
  if (available.cx > 0) width = std::min(width, available.cx);
  if (available.cy > 0) height = std::min(height, available.cy);
  // A fixed size is applied last and so overrides the available limits.
  if (m_cxyFixed.cx > 0) width = m_cxyFixed.cx;
  if (m_cxyFixed.cy > 0) height = m_cxyFixed.cy;
  return SIZE{width, height};
}
