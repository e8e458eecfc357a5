#pragma once
// The scrolling part of a list that holds its rows.
#include "kit/vertical_layout_ui.h"

class CListUI;

class CListBodyUI : public CVerticalLayoutUI {
 public:
  explicit CListBodyUI(CListUI* owner);
  const char* GetClass() const override { return "ListBodyUI"; }
  void DoEvent(TEventUI& event) override;

 private:
  CListUI* m_pOwner;
};
