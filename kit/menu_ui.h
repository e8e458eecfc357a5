#pragma once
// The list of a popup menu: no header, rows are menu elements.
#include "kit/list_ui.h"

class CMenuUI : public CListUI {
 public:
  CMenuUI();
  const char* GetClass() const override { return "MenuUI"; }
  void* GetInterface(const std::string& name) override;
  // The size the menu's visible items need (widest item, summed heights); the
  // menu's window adds the inset around it.
  SIZE EstimateSize(SIZE available) override;
  bool Add(CControlUI* control) override;
  bool AddAt(CControlUI* control, int index) override;
};
