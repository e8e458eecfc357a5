#pragma once
// Pages on top of each other; only the selected one is shown and laid out.
#include "kit/container_ui.h"

class CTabLayoutUI : public CContainerUI {
 public:
  const char* GetClass() const override { return "TabLayoutUI"; }
  void* GetInterface(const std::string& name) override;

  bool Add(CControlUI* control) override;
  bool AddAt(CControlUI* control, int index) override;
  bool RemoveAt(int index) override;
  void RemoveAll() override;
  int GetCurSel() const { return m_iCurSel; }
  // False for an index out of range; selecting the current page does nothing.
  bool SelectItem(int index);
  bool SelectItem(CControlUI* control) { return SelectItem(GetItemIndex(control)); }
  bool SetAttribute(const std::string& name, const std::string& value) override;
  void SetInternVisible(bool visible = true) override;

 protected:
  void Layout() override;

 private:
  void ShowSelected();
  int m_iCurSel = -1;
};
