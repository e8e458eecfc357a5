#pragma once
// The scrolling part of a list that holds its rows. A list may hold a great
// many rows: they are measured when they change, and a scroll places, paints
// and hit-tests only the rows in view.
#include <vector>

#include "kit/vertical_layout_ui.h"

class CListUI;

class CListBodyUI : public CVerticalLayoutUI {
 public:
  explicit CListBodyUI(CListUI* owner);
  const char* GetClass() const override { return "ListBodyUI"; }
  void DoEvent(TEventUI& event) override;
  void SetPos(RECT rc, bool needInvalidate = true) override;
  CControlUI* FindControl(const FindPredicate& pred, unsigned flags) override;
  void EnsureVisible(CControlUI* item) override;
  // A sideways scroll moves the owner's header along with the rows.
  void SetScrollPos(SIZE pos) override;
  // The same rows in a new order, in one step (a sort of many rows).
  void SetRowOrder(std::vector<CControlUI*> rows) {
    if (rows.size() != m_items.size()) return;
    m_items = std::move(rows);
    NeedUpdate();
  }
  // Scrolls the least that shows row `index` whole.
  void EnsureRowVisible(int index);

 protected:
  void Layout() override;
  void ItemSpanInView(std::size_t& first, std::size_t& last) const override;
  // The rows are as wide as the owner's columns.
  int ContentWidth() const override;

 private:
  // The rows meeting the body's own rectangle at the present scroll position.
  void RowsInView(std::size_t& first, std::size_t& last) const;

  // Each row's box at scroll 0 (empty for hidden and floating rows), and
  // bounds that never decrease (the greatest bottom up to each row, the least
  // top from it on), to find the rows in view by halving.
  std::vector<RECT> m_rowBoxes;
  std::vector<int> m_rowTops, m_rowBottoms;
  bool m_hasFloatRows = false;
  // What the boxes were measured for; any change measures again.
  bool m_measureStale = true;
  RECT m_measuredRect;
  bool m_measuredVisible = false;
  int m_measuredWidth = 0;
  RECT m_area;
  // The rows placed at the last layout.
  std::size_t m_placedFirst = 0, m_placedLast = 0;
  CListUI* m_pOwner;
};
