#include "kit/check_box_ui.h"

void* CCheckBoxUI::GetInterface(const std::string& name) {
  if (name == "CheckBox") return this;
  return COptionUI::GetInterface(name);
}

void CCheckBoxUI::SetCheck(bool check, bool triggerEvent) { Selected(check, triggerEvent); }

void CCheckBoxUI::SetHalf(bool half) {
  if (m_bHalf == half) return;
  m_bHalf = half;
  Invalidate();
}

void CCheckBoxUI::Selected(bool selected, bool triggerEvent) {
  // Any decided state ends the half look.
  m_bHalf = false;
  COptionUI::Selected(selected, triggerEvent);
  Invalidate();
}

bool CCheckBoxUI::SetAttribute(const std::string& name, const std::string& value) {
  if (name == "halfimage" || name == "halfselectedimage") m_sHalfImage = value;
  else if (name == "halfhotimage") m_sHalfHotImage = value;
  else if (name == "half") SetHalf(kit::ParseBool(value));
  else return COptionUI::SetAttribute(name, value);
  return true;
}

void CCheckBoxUI::PaintStatusImage(kit::Canvas& canvas) {
  // A box may be selected and half at once (a partly ticked group): the half look wins.
  if (m_bHalf) {
    bool drawn = false;
    if ((m_uButtonState & UISTATE_HOT) && !m_sHalfHotImage.empty()) drawn = DrawImage(canvas, m_sHalfHotImage);
    if (!drawn && !m_sHalfImage.empty()) drawn = DrawImage(canvas, m_sHalfImage);
    if (drawn) return;
  }
  COptionUI::PaintStatusImage(canvas);
}
