#pragma once
// The row of column titles above a list's rows.
#include "kit/horizontal_layout_ui.h"

class CListHeaderUI : public CHorizontalLayoutUI {
 public:
  CListHeaderUI();
  const char* GetClass() const override { return "ListHeaderUI"; }
  void* GetInterface(const std::string& name) override;
  SIZE EstimateSize(SIZE available) override;
};
