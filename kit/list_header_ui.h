#pragma once
// The row of column titles above a list's rows. It follows the rows when they
// scroll sideways.
#include "kit/horizontal_layout_ui.h"

class CListHeaderUI : public CHorizontalLayoutUI {
 public:
  CListHeaderUI();
  const char* GetClass() const override { return "ListHeaderUI"; }
  void* GetInterface(const std::string& name) override;
  SIZE EstimateSize(SIZE available) override;
  CControlUI* FindControl(const FindPredicate& pred, unsigned flags) override;

  // The width all the columns take, inset included, at the last layout.
  int GetColumnsWidth() const { return m_columnsWidth; }
  // Moves the columns `x` pixels to the left (the rows' sideways scroll).
  void SetOffset(int x);
  int GetOffset() const { return m_offsetX; }

 protected:
  void Layout() override;

 private:
  int m_offsetX = 0;
  int m_columnsWidth = 0;
};
