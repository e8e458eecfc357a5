#pragma once
// A button that stays selected; in a group, selecting one clears the others.
#include "kit/button_ui.h"

class COptionUI : public CButtonUI {
 public:
  ~COptionUI() override;
  const char* GetClass() const override { return "OptionUI"; }
  void* GetInterface(const std::string& name) override;

  const std::string& GetGroup() const { return m_sGroupName; }
  void SetGroup(const std::string& group);
  bool IsSelected() const { return m_bSelected; }
  // "selectchanged" goes out only when triggerEvent is set and the state changed.
  virtual void Selected(bool selected, bool triggerEvent = true);
  bool Activate() override;

  void SetSelectedImage(const std::string& s) { m_sSelectedImage = s; Invalidate(); }
  void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true) override;
  bool SetAttribute(const std::string& name, const std::string& value) override;
  void PaintStatusImage(kit::Canvas& canvas) override;
  void PaintText(kit::Canvas& canvas) override;

 protected:
  bool m_bSelected = false;
  std::string m_sGroupName;
  std::string m_sSelectedImage;
  std::string m_sSelectedHotImage;
  std::string m_sSelectedForeImage;
  Color m_dwSelectedTextColor = 0;
  Color m_dwSelectedBkColor = 0;
};
