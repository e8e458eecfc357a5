/*
 * Lays out the column titles and shifts them by the sideways scroll offset.
 */
#include "kit/list_header_ui.h"

CListHeaderUI::CListHeaderUI() { m_cxyFixed.cy = 25; }

void* CListHeaderUI::GetInterface(const std::string& name) {
  if (name == "ListHeader") return this;
  return CHorizontalLayoutUI::GetInterface(name);
}

SIZE CListHeaderUI::EstimateSize(SIZE) { return SIZE{0, m_cxyFixed.cy}; }

CControlUI* CListHeaderUI::FindControl(const FindPredicate& pred, unsigned flags) {
  // Columns scrolled out past either edge are not under the pointer.
  if ((flags & UIFIND_HITTEST) && !pred(this)) return nullptr;
  return CHorizontalLayoutUI::FindControl(pred, flags);
}

void CListHeaderUI::SetOffset(int x) {
  if (x == m_offsetX) return;
  m_offsetX = x;
  // The rectangle is unchanged; setting it again is what puts the columns at the new offset.
  SetPos(m_rcItem, false);
  Invalidate();
}

void CListHeaderUI::Layout() {
  RECT area;
  kit::BoxResult r = MeasureStack(false, area);
  // Taken before the shift, so scrolling does not alter the width. With an offset of 50, a column
  // at 120 to 200 is placed at 70 to 150.
  m_columnsWidth = r.contentMain + m_rcInset.left + m_rcInset.right;
  for (std::size_t i = 0; i < m_items.size(); ++i) {
    RECT rc = r.rects[i];
    rc.left -= m_offsetX;
    rc.right -= m_offsetX;
    PlaceStacked(i, rc, false, area);
  }
}
