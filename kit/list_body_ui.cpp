#include "kit/list_body_ui.h"

#include <algorithm>
#include <climits>

#include "kit/list_ui.h"

CListBodyUI::CListBodyUI(CListUI* owner) : m_pOwner(owner) {
  m_bVScrollEnabled = true;
  m_lineSize = 24;
}

void CListBodyUI::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_KEYDOWN && m_pOwner) {
    m_pOwner->DoEvent(event);
    return;
  }
  CVerticalLayoutUI::DoEvent(event);
}

void CListBodyUI::SetPos(RECT rc, bool needInvalidate) {
  // A row that changes its size or visibility, rows added, removed or
  // reordered, and a new rectangle all mark the body; a scroll does not.
  if (m_bUpdateNeeded || !(rc == m_measuredRect) || IsVisible() != m_measuredVisible ||
      m_rowBoxes.size() != m_items.size() || (m_bHScrollEnabled && ContentWidth() != m_measuredWidth))
    m_measureStale = true;
  CVerticalLayoutUI::SetPos(rc, needInvalidate);
}

void CListBodyUI::Layout() {
  if (m_measureStale) {
    m_measureStale = false;
    m_measuredRect = m_rcItem;
    m_measuredVisible = IsVisible();
    m_measuredWidth = m_bHScrollEnabled ? ContentWidth() : 0;
    kit::BoxResult r = MeasureStack(true, m_area);
    m_rowBoxes = std::move(r.rects);
    m_rowTops.resize(m_items.size());
    m_rowBottoms.resize(m_items.size());
    m_hasFloatRows = false;
    int reached = m_area.top;
    for (std::size_t i = 0; i < m_items.size(); ++i) {
      CControlUI* c = m_items[i];
      m_hasFloatRows = m_hasFloatRows || c->IsFloat();
      const bool stacked = c->IsVisible() && !c->IsFloat();
      m_rowTops[i] = stacked ? m_rowBoxes[i].top : INT_MAX;
      if (stacked) reached = std::max(reached, m_rowBoxes[i].bottom);
      m_rowBottoms[i] = reached;
      PlaceStacked(i, m_rowBoxes[i], true, m_area);
    }
    // Tops as the least top from each row on, so that negative padding cannot
    // hide a row from the search.
    for (std::size_t i = m_items.size(); i-- > 1;) m_rowTops[i - 1] = std::min(m_rowTops[i - 1], m_rowTops[i]);
    RowsInView(m_placedFirst, m_placedLast);
    return;
  }
  m_scrollY = std::max(0, std::min(m_scrollY, m_rangeY));
  m_scrollX = std::max(0, std::min(m_scrollX, m_rangeX));
  std::size_t first = 0, last = 0;
  RowsInView(first, last);
  // Rows leaving the view take their true place too, so that none is left
  // standing where it no longer is.
  for (std::size_t i = m_placedFirst; i < std::min(m_placedLast, m_items.size()); ++i)
    if (i < first || i >= last) PlaceStacked(i, m_rowBoxes[i], true, m_area);
  for (std::size_t i = first; i < last; ++i) PlaceStacked(i, m_rowBoxes[i], true, m_area);
  if (m_hasFloatRows)
    for (std::size_t i = 0; i < m_items.size(); ++i)
      if (m_items[i]->IsFloat()) PlaceFloat(m_items[i], m_rcItem);
  m_placedFirst = first;
  m_placedLast = last;
}

void CListBodyUI::RowsInView(std::size_t& first, std::size_t& last) const {
  const int top = m_rcItem.top + m_scrollY, bottom = m_rcItem.bottom + m_scrollY;
  first = static_cast<std::size_t>(std::upper_bound(m_rowBottoms.begin(), m_rowBottoms.end(), top) -
                                   m_rowBottoms.begin());
  last = static_cast<std::size_t>(std::lower_bound(m_rowTops.begin(), m_rowTops.end(), bottom) -
                                  m_rowTops.begin());
  last = std::max(first, std::min(last, m_items.size()));
}

void CListBodyUI::ItemSpanInView(std::size_t& first, std::size_t& last) const {
  if (m_hasFloatRows || m_measureStale || m_rowBoxes.size() != m_items.size())
    return CVerticalLayoutUI::ItemSpanInView(first, last);
  first = m_placedFirst;
  last = std::min(m_placedLast, m_items.size());
}

CControlUI* CListBodyUI::FindControl(const FindPredicate& pred, unsigned flags) {
  if (flags & UIFIND_HITTEST) {
    EnsureLaidOut();
    // Rows scrolled under the header are not under the pointer.
    if (!pred(this)) return nullptr;
  }
  return CVerticalLayoutUI::FindControl(pred, flags);
}

void CListBodyUI::EnsureRowVisible(int index) {
  if (index < 0 || index >= GetCount()) return;
  EnsureLaidOut();
  if (m_rowBoxes.size() != m_items.size()) return;
  ScrollToShow(Scrolled(m_rowBoxes[static_cast<std::size_t>(index)], true));
}

void CListBodyUI::EnsureVisible(CControlUI* item) { EnsureRowVisible(GetItemIndex(item)); }

int CListBodyUI::ContentWidth() const { return m_pOwner ? m_pOwner->GetHeader()->GetColumnsWidth() : 0; }

void CListBodyUI::SetScrollPos(SIZE pos) {
  // The columns move first, so that the rows laid out below take their new places.
  const int x = std::max(0, std::min(pos.cx, m_rangeX));
  if (x != m_scrollX && m_pOwner) m_pOwner->FollowRowsSideways(x);
  CVerticalLayoutUI::SetScrollPos(pos);
}
