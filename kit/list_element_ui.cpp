/*
 * Paints a list row that draws its own text, in the look given by its owner's list info. Events go
 * first to the shared row handler, which is handed Activate as a callback, and then to the base
 * control if it declines them.
 */
#include "kit/list_element_ui.h"

#include "kit/canvas.h"
#include "kit/list_info.h"
#include "kit/list_row.h"
#include "kit/messages.h"
#include "kit/paint_manager_ui.h"

CListElementUI::CListElementUI() { m_cxyFixed.cy = 24; }

void* CListElementUI::GetInterface(const std::string& name) {
  // Cast before the change to void*, because the IListItemUI part may lie at a different address
  // from the object itself.
  if (name == "ListItem") return static_cast<IListItemUI*>(this);
  if (name == "ListElement") return this;
  return CControlUI::GetInterface(name);
}

bool CListElementUI::Select(bool select) {
  if (m_bSelected == select) return true;
  m_bSelected = select;
  Invalidate();
  return true;
}

bool CListElementUI::Activate() {
  if (!IsVisible() || !IsEnabled()) return false;
  if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMACTIVATE);
  return true;
}

SIZE CListElementUI::EstimateSize(SIZE) { return SIZE{0, m_cxyFixed.cy}; }

bool CListElementUI::SetAttribute(const std::string& name, const std::string& value) {
  if (name == "selected") {
    // Selecting goes through the owner, which keeps track of the selected row. Deselecting, or a
    // row with no owner, changes only the flag here.
    if (kit::ParseBool(value) && m_pOwner) m_pOwner->SelectItem(m_iIndex, false, false);
    else Select(kit::ParseBool(value));
    return true;
  }
  return CControlUI::SetAttribute(name, value);
}

void CListElementUI::DoEvent(TEventUI& event) {
  if (kit::HandleListRowEvent(event, *this, m_pOwner, m_iIndex, m_bHot, [this] { return Activate(); })) return;
  CControlUI::DoEvent(event);
}

void CListElementUI::DoPaint(kit::Canvas& canvas, const RECT& rcPaint) {
  if (m_rcItem.Intersect(rcPaint).IsEmpty()) return;
  kit::ClipScope clip(canvas, m_rcItem);
  TListInfoUI* info = m_pOwner ? m_pOwner->GetListInfo() : nullptr;
  kit::PaintListRowBackground(canvas, *this, info, m_iIndex, m_bSelected, m_bHot);
  // The order matters: the row's own colour and image go over the list's background, and the text
  // goes over both.
  PaintBkColor(canvas);
  PaintBkImage(canvas);
  PaintText(canvas);
  kit::PaintListRowLines(canvas, m_rcItem, info);
  PaintBorder(canvas);
}
