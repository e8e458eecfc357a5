/*
 * Keeps a stack of pages in step with one index, m_iCurSel, which is -1 when nothing is selected.
 * Adding, removing and selecting pages adjust the index and then call ShowSelected, which derives
 * page visibility from it. Layout gives a position to the selected page alone.
 */
#include "kit/tab_layout_ui.h"

#include <algorithm>

#include "kit/paint_manager_ui.h"

void* CTabLayoutUI::GetInterface(const std::string& name) {
  if (name == "TabLayout") return this;
  return CContainerUI::GetInterface(name);
}

bool CTabLayoutUI::Add(CControlUI* control) { return AddAt(control, GetCount()); }

// Inserting at or before the selected page moves the index with it: page 1 of 3 selected, insert
// at 0, and the selection becomes 2.
bool CTabLayoutUI::AddAt(CControlUI* control, int index) {
  if (!CContainerUI::AddAt(control, index)) return false;
  // A selection read from the layout before its pages may name a later page.
  if (m_iCurSel < 0) m_iCurSel = 0;
  else if (m_iCurSel < GetCount() - 1 && index <= m_iCurSel) ++m_iCurSel;
  ShowSelected();
  return true;
}

bool CTabLayoutUI::RemoveAt(int index) {
  if (!CContainerUI::RemoveAt(index)) return false;
  // Removing selected page 1 of 3 keeps index 1, so the next page takes over; removing selected
  // page 2 of 3 falls back to 1.
  if (GetCount() == 0) m_iCurSel = -1;
  else if (index < m_iCurSel || m_iCurSel >= GetCount()) m_iCurSel = std::max(0, m_iCurSel - 1);
  ShowSelected();
  return true;
}

void CTabLayoutUI::RemoveAll() {
  CContainerUI::RemoveAll();
  m_iCurSel = -1;
}

bool CTabLayoutUI::SelectItem(int index) {
  if (index < 0 || index >= GetCount()) return false;
  if (index == m_iCurSel) return true;
  int old = m_iCurSel;
  m_iCurSel = index;
  ShowSelected();
  NeedUpdate();
  if (m_pManager) m_pManager->SendNotify(this, "tabselect", static_cast<WPARAM>(index), static_cast<LPARAM>(old));
  return true;
}

void CTabLayoutUI::ShowSelected() {
  for (int i = 0; i < GetCount(); ++i) m_items[static_cast<std::size_t>(i)]->SetInternVisible(IsVisible() && i == m_iCurSel);
}

// Calls the CControlUI version directly, since showing the container must not show the unselected
// pages too.
void CTabLayoutUI::SetInternVisible(bool visible) {
  CControlUI::SetInternVisible(visible);
  ShowSelected();
}

bool CTabLayoutUI::SetAttribute(const std::string& name, const std::string& value) {
  if (name == "selectedid") {
    int sel = kit::ParseInt(value);
    if (sel >= 0 && sel < GetCount()) SelectItem(sel);
    else m_iCurSel = sel;  // pages follow in the layout
    return true;
  }
  return CContainerUI::SetAttribute(name, value);
}

void CTabLayoutUI::Layout() {
  // A selection stored ahead of its pages is clamped here if they never came.
  if (m_iCurSel >= GetCount()) m_iCurSel = GetCount() - 1;
  ShowSelected();
  RECT area = m_rcItem.Deflate(m_rcInset);
  for (int i = 0; i < GetCount(); ++i) {
    CControlUI* c = m_items[static_cast<std::size_t>(i)];
    if (i != m_iCurSel) continue;
    RECT pad = c->GetPadding();
    c->SetPos(area.Deflate(pad), false);
  }
}
