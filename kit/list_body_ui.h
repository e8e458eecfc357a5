#pragma once
// The scrolling part of a list that holds its rows.
#include <vector>

#include "kit/vertical_layout_ui.h"

class CListUI;

class CListBodyUI : public CVerticalLayoutUI {
 public:
  explicit CListBodyUI(CListUI* owner);
  const char* GetClass() const override { return "ListBodyUI"; }
  void DoEvent(TEventUI& event) override;
  // The same rows in a new order, in one step (a sort of many rows).
  void SetRowOrder(std::vector<CControlUI*> rows) {
    if (rows.size() != m_items.size()) return;
    m_items = std::move(rows);
    NeedUpdate();
  }

 private:
  CListUI* m_pOwner;
};
