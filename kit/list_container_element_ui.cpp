/*
 * Lays out and paints a list row built from child controls. The owner's list info supplies the
 * column rectangles that Layout fits the children to, as well as the look of the background and
 * lines. Events go to the shared row handler first and to the base layout only if it declines
 * them. Without an owner or columns, the children are placed as in a plain horizontal layout.
 */
#include "kit/list_container_element_ui.h"

#include "kit/canvas.h"
#include "kit/list_info.h"
#include "kit/list_row.h"
#include "kit/messages.h"
#include "kit/paint_manager_ui.h"

CListContainerElementUI::CListContainerElementUI() { m_cxyFixed.cy = 24; }

void* CListContainerElementUI::GetInterface(const std::string& name) {
  // The cast must come before the change to void*: with two base classes, the IListItemUI part
  // need not share the address of the whole object.
  if (name == "ListItem") return static_cast<IListItemUI*>(this);
  if (name == "ListContainerElement") return this;
  return CHorizontalLayoutUI::GetInterface(name);
}

bool CListContainerElementUI::Select(bool select) {
  if (m_bSelected == select) return true;
  m_bSelected = select;
  Invalidate();
  return true;
}

bool CListContainerElementUI::Activate() {
  if (!IsVisible() || !IsEnabled()) return false;
  if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMACTIVATE);
  return true;
}

SIZE CListContainerElementUI::EstimateSize(SIZE) { return SIZE{m_cxyFixed.cx, m_cxyFixed.cy}; }

bool CListContainerElementUI::SetAttribute(const std::string& name, const std::string& value) {
  if (name == "selected") {
    Select(kit::ParseBool(value));
    return true;
  }
  return CHorizontalLayoutUI::SetAttribute(name, value);
}

void CListContainerElementUI::Layout() {
  TListInfoUI* info = m_pOwner ? m_pOwner->GetListInfo() : nullptr;
  if (!info || info->rcColumn.empty()) {
    CHorizontalLayoutUI::Layout();
    return;
  }
  // Cell i fills column i; cells past the last column get nothing.
  int visibleIndex = 0;
  for (CControlUI* c : m_items) {
    // A hidden child uses up no column: with the second of three hidden, the third lands in column
    // 1.
    if (!c->IsOwnVisible()) continue;
    if (c->IsFloat()) {
      PlaceFloat(c, m_rcItem);
      continue;
    }
    if (visibleIndex >= info->nColumns()) {
      // An empty rectangle, not a skip, so that a child placed earlier does not keep its old place
      // when there are fewer columns.
      c->MoveTo(RECT{});
      continue;
    }
    const RECT& col = info->rcColumn[static_cast<std::size_t>(visibleIndex++)];
    // The sides come from the column, top and bottom from the row: column 100 to 180 in a row 50
    // to 74, with padding 2 all round, gives 102, 52, 178, 72.
    RECT cell{col.left, m_rcItem.top, col.right, m_rcItem.bottom};
    c->SetPos(cell.Deflate(c->GetPadding()), false);
  }
}

void CListContainerElementUI::DoEvent(TEventUI& event) {
  if (kit::HandleListRowEvent(event, *this, m_pOwner, m_iIndex, m_bHot, [this] { return Activate(); })) return;
  CHorizontalLayoutUI::DoEvent(event);
}

void CListContainerElementUI::DoPaint(kit::Canvas& canvas, const RECT& rcPaint) {
  if (m_rcItem.Intersect(rcPaint).IsEmpty()) return;
  EnsureLaidOut();
  {
    kit::ClipScope clip(canvas, m_rcItem);
    TListInfoUI* info = m_pOwner ? m_pOwner->GetListInfo() : nullptr;
    kit::PaintListRowBackground(canvas, *this, info, m_iIndex, m_bSelected, m_bHot);
    kit::PaintListRowLines(canvas, m_rcItem, info);
  }
  CHorizontalLayoutUI::DoPaint(canvas, rcPaint);
}
