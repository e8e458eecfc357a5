/*
 * Adds a lasting selected state to a button and uses the paint manager's option groups to clear
 * the other members when one is selected. A click comes in through Activate and ends in Selected,
 * which changes the state, clears the rest and then notifies. Membership depends on both manager
 * and group name, so a change of either leaves the old group before joining the new one.
 */
#include "kit/option_ui.h"

#include "kit/canvas.h"
#include "kit/paint_manager_ui.h"

COptionUI::~COptionUI() {
  if (!m_sGroupName.empty() && m_pManager) m_pManager->RemoveOptionGroup(m_sGroupName, this);
}

void* COptionUI::GetInterface(const std::string& name) {
  if (name == "Option") return this;
  return CButtonUI::GetInterface(name);
}

void COptionUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
  // Must precede the base call, after which m_pManager no longer names the manager that holds the
  // registration.
  if (m_pManager && m_pManager != manager && !m_sGroupName.empty()) m_pManager->RemoveOptionGroup(m_sGroupName, this);
  CButtonUI::SetManager(manager, parent, init);
  if (init && manager && !m_sGroupName.empty()) manager->AddOptionGroup(m_sGroupName, this);
}

void COptionUI::SetGroup(const std::string& group) {
  if (group == m_sGroupName) return;
  if (m_pManager && !m_sGroupName.empty()) m_pManager->RemoveOptionGroup(m_sGroupName, this);
  m_sGroupName = group;
  if (m_pManager && !m_sGroupName.empty()) m_pManager->AddOptionGroup(m_sGroupName, this);
  // A selected option clears the others of the group it joins; its own state does not change, and
  // no notification is sent.
  Selected(m_bSelected, false);
}

void COptionUI::Selected(bool selected, bool triggerEvent) {
  bool changed = m_bSelected != selected;
  m_bSelected = selected;
  if (m_bSelected && m_pManager && !m_sGroupName.empty()) {
    if (const auto* group = m_pManager->GetOptionGroup(m_sGroupName)) {
      // A handler reacting to a member's change may alter the group, so the loop runs on a copy.
      // The nested calls pass false and skip this block, which ends the recursion; cleared options
      // notify before this one does.
      std::vector<CControlUI*> members = *group;
      for (CControlUI* c : members) {
        auto* other = static_cast<COptionUI*>(c->GetInterface("Option"));
        if (other && other != this && other->IsSelected()) other->Selected(false, triggerEvent);
      }
    }
  }
  if (changed) {
    Invalidate();
    if (triggerEvent && m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_SELECTCHANGED);
  }
}

bool COptionUI::Activate() {
  if (!CButtonUI::Activate()) return false;
  // In a group a click can only select, so clicking the selected option leaves it on; a lone
  // option toggles.
  if (!m_sGroupName.empty()) Selected(true);
  else Selected(!m_bSelected);
  return true;
}

bool COptionUI::SetAttribute(const std::string& name, const std::string& value) {
  using namespace kit;
  if (name == "group") SetGroup(value);
  else if (name == "selected") Selected(ParseBool(value), false);
  else if (name == "selectedimage") SetSelectedImage(value);
  else if (name == "selectedhotimage") m_sSelectedHotImage = value;
  else if (name == "selectedforeimage") m_sSelectedForeImage = value;
  else if (name == "selectedtextcolor") m_dwSelectedTextColor = ParseColorValue(value);
  else if (name == "selectedbkcolor") m_dwSelectedBkColor = ParseColorValue(value);
  else return CButtonUI::SetAttribute(name, value);
  return true;
}

void COptionUI::PaintStatusImage(kit::Canvas& canvas) {
  if (m_bSelected) {
    if (kit::AlphaOf(m_dwSelectedBkColor)) canvas.FillRect(m_rcItem, m_dwSelectedBkColor);
    // Pictures are tried in the order hot selected, selected, then the button's own; when
    // DrawImage returns false the next one gets its turn.
    bool drawn = false;
    if ((m_uButtonState & UISTATE_HOT) && !m_sSelectedHotImage.empty()) drawn = DrawImage(canvas, m_sSelectedHotImage);
    if (!drawn && !m_sSelectedImage.empty()) drawn = DrawImage(canvas, m_sSelectedImage);
    if (drawn) {
      if (!m_sSelectedForeImage.empty()) DrawImage(canvas, m_sSelectedForeImage);
      else if (!m_sForeImage.empty()) DrawImage(canvas, m_sForeImage);
      return;
    }
  }
  CButtonUI::PaintStatusImage(canvas);
}

void COptionUI::PaintText(kit::Canvas& canvas) {
  if (m_bSelected && m_dwSelectedTextColor && IsEnabled()) {
    DrawLabelText(canvas, m_rcItem.Deflate(m_rcTextPadding), m_sText, m_dwSelectedTextColor);
    return;
  }
  CButtonUI::PaintText(canvas);
}
