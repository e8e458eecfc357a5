#pragma once
// An option that toggles, with a third "half" look for a partly checked group.
#include "kit/option_ui.h"

class CCheckBoxUI : public COptionUI {
 public:
  const char* GetClass() const override { return "CheckBoxUI"; }
  void* GetInterface(const std::string& name) override;

  bool GetCheck() const { return IsSelected(); }
  void SetCheck(bool check, bool triggerEvent = true);
  // Half is a look: set after the selected state (any Selected call ends it).
  bool IsHalf() const { return m_bHalf; }
  void SetHalf(bool half);
  void Selected(bool selected, bool triggerEvent = true) override;

  bool SetAttribute(const std::string& name, const std::string& value) override;
  void PaintStatusImage(kit::Canvas& canvas) override;

 private:
  bool m_bHalf = false;
  std::string m_sHalfImage;
  std::string m_sHalfHotImage;
};
