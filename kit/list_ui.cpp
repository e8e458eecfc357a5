/*
 * Joins a header and a scrolling body into one list and keeps the single selected index in step
 * with the rows. The base layout holds just two children, the header in slot 0 and the body in
 * slot 1, while the item methods here speak of the body's rows. Each row that is a list item is
 * told its index, so inserting, removing and reordering are followed by a renumbering. Column
 * rectangles are copied from the header into the shared list info, from which rows lay out and
 * paint their cells. Keys and wheel events that rows pass on arrive in DoEvent.
 */
#include "kit/list_ui.h"

#include <algorithm>

#include "kit/list_header_item_ui.h"
#include "kit/list_item_ui.h"
#include "kit/messages.h"
#include "kit/paint_manager_ui.h"

namespace {
// The void pointer is cast straight to IListItemUI, so a row must return exactly that base from
// GetInterface, not its own this. Null and controls that are no list items give null.
IListItemUI* AsItem(CControlUI* c) { return c ? static_cast<IListItemUI*>(c->GetInterface("ListItem")) : nullptr; }
}  // namespace

CListUI::CListUI() : m_pHeader(new CListHeaderUI), m_pList(new CListBodyUI(this)) {
  // The base's AddAt is named outright because the list's own would put these two among the rows.
  CVerticalLayoutUI::AddAt(m_pHeader, 0);
  CVerticalLayoutUI::AddAt(m_pList, 1);
}

void* CListUI::GetInterface(const std::string& name) {
  if (name == "List") return this;
  // The owner interface is a second base and may lie at another address than the list, so it is
  // converted before it becomes a void pointer.
  if (name == "IListOwner") return static_cast<IListOwnerUI*>(this);
  return CVerticalLayoutUI::GetInterface(name);
}

CControlUI* CListUI::GetItemAt(int index) const { return m_pList->GetItemAt(index); }
int CListUI::GetItemIndex(CControlUI* control) const { return m_pList->GetItemIndex(control); }
int CListUI::GetCount() const { return m_pList->GetCount(); }

bool CListUI::SetItemIndex(CControlUI* control, int index) {
  int old = m_pList->GetItemIndex(control);
  if (!m_pList->SetItemIndex(control, index)) return false;
  // Only rows from the lower of the two places on can have changed their index.
  Reindex(std::min(old, index));
  return true;
}

bool CListUI::Add(CControlUI* control) {
  if (!control) return false;
  if (control->GetInterface("ListHeader")) {
    if (m_pHeader != control) {
      // The base's own slots, not the rows: the header is item 0 of the list itself.
      CListHeaderUI* old = m_pHeader;
      m_pHeader = static_cast<CListHeaderUI*>(control->GetInterface("ListHeader"));
      // The new header takes over the slot before the old one is deleted, so the layout's child
      // list never holds a dead pointer. The manager is given the old header while it still
      // exists.
      m_items[0] = m_pHeader;
      if (m_pManager) {
        m_pManager->ReapObjects(old);
        m_pManager->InitControls(m_pHeader, this);
      } else {
        m_pHeader->SetManager(nullptr, this, false);
      }
      delete old;
      NeedUpdate();
    }
    return true;
  }
  if (control->GetInterface("ListHeaderItem")) return m_pHeader->Add(control);
  return AddAt(control, GetCount());
}

bool CListUI::AddAt(CControlUI* control, int index) {
  // Null and header parts go to Add, which deals with them without coming back here, so the two
  // methods cannot call each other endlessly.
  if (!control || control->GetInterface("ListHeader") || control->GetInterface("ListHeaderItem")) return Add(control);
  if (!m_pList->AddAt(control, index)) return false;
  if (IListItemUI* item = AsItem(control)) {
    item->SetOwner(this);
    item->SetIndex(index);
  }
  // The new row has its index already; those after it moved up by one.
  Reindex(index + 1);
  // The selection follows its row: with row 3 selected, an insertion at 1 makes it 4.
  if (m_iCurSel >= index) ++m_iCurSel;
  return true;
}

bool CListUI::Remove(CControlUI* control) { return CListUI::RemoveAt(GetItemIndex(control)); }

bool CListUI::RemoveAt(int index) {
  if (!m_pList->RemoveAt(index)) return false;
  Reindex(index);
  // Removing the selected row leaves none selected and sends no notification. With row 3 selected,
  // removing row 1 makes it 2.
  if (index == m_iCurSel) m_iCurSel = -1;
  else if (index < m_iCurSel) --m_iCurSel;
  return true;
}

void CListUI::RemoveAll() {
  m_iCurSel = -1;
  m_pList->RemoveAll();
}

// Tells the rows from the given index to the end their present place. Rows that are no list items
// are passed over but still count.
void CListUI::Reindex(int from) {
  for (int i = std::max(0, from); i < GetCount(); ++i)
    if (IListItemUI* item = AsItem(GetItemAt(i))) item->SetIndex(i);
}

bool CListUI::SelectItem(int index, bool takeFocus, bool triggerEvent) {
  // Choosing the selected row again sends no notification; it can only bring the focus back.
  if (index == m_iCurSel) {
    if (takeFocus && m_pManager) {
      if (CControlUI* c = GetItemAt(index)) c->SetFocus();
    }
    return true;
  }
  int old = m_iCurSel;
  if (IListItemUI* prev = AsItem(GetItemAt(old))) prev->Select(false);
  // Cleared before the new row is checked, so a call that fails below leaves no row selected.
  m_iCurSel = -1;
  if (index < 0) {
    // A negative index clears the selection: listeners get -1 as the new row, and the result is
    // false.
    if (triggerEvent && m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMSELECT, static_cast<WPARAM>(-1), old);
    return false;
  }
  CControlUI* c = GetItemAt(index);
  IListItemUI* item = AsItem(c);
  if (!c || !item || !c->IsVisible() || !c->IsEnabled()) return false;
  m_iCurSel = index;
  item->Select(true);
  EnsureVisible(index);
  if (takeFocus) c->SetFocus();
  // Sent last, so a handler that asks for the current selection already gets the new row.
  if (triggerEvent && m_pManager)
    m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMSELECT, static_cast<WPARAM>(index), static_cast<LPARAM>(old));
  return true;
}

bool CListUI::SortItems(const std::function<int(CControlUI*, CControlUI*)>& compare) {
  if (!compare) return false;
  std::vector<int> order(static_cast<std::size_t>(GetCount()));
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  // Sorts indexes, not rows: the rows stay in place while the comparer runs, so GetItemAt gives
  // the same row for an index throughout. A negative result puts the first row ahead, and equal
  // rows keep their order.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(GetItemAt(a), GetItemAt(b)) < 0; });
  return ReorderItems(order);
}

bool CListUI::ReorderItems(const std::vector<int>& order) {
  const int n = GetCount();
  if (static_cast<int>(order.size()) != n) return false;
  std::vector<CControlUI*> rows;
  rows.reserve(order.size());
  std::vector<bool> taken(order.size(), false);
  int selected = -1;
  for (int from : order) {
    // With the length already equal to the row count, refusing indexes out of range and repeated
    // ones proves that each row is named once. Nothing has been changed up to here, so a refusal
    // leaves the list as it was.
    if (from < 0 || from >= n || taken[static_cast<std::size_t>(from)]) return false;
    taken[static_cast<std::size_t>(from)] = true;
    // The count of rows gathered so far is the new place. With order {2, 0, 1} and row 0 selected,
    // the selection becomes 1.
    if (from == m_iCurSel) selected = static_cast<int>(rows.size());
    rows.push_back(GetItemAt(from));
  }
  m_pList->SetRowOrder(std::move(rows));
  Reindex(0);
  m_iCurSel = selected;
  m_pList->NeedUpdate();
  return true;
}

bool CListUI::SortItems(PULVCompareFunc compare, UINT_PTR data) {
  if (!compare) return false;
  return SortItems([&](CControlUI* a, CControlUI* b) {
    // The row pointers travel as integers, and the comparer has to cast them back to CControlUI*.
    return compare(reinterpret_cast<UINT_PTR>(a), reinterpret_cast<UINT_PTR>(b), data);
  });
}

void CListUI::EnsureVisible(int index) { m_pList->EnsureRowVisible(index); }

SIZE CListUI::GetScrollPos() const { return m_pList->GetScrollPos(); }
SIZE CListUI::GetScrollRange() const { return m_pList->GetScrollRange(); }
void CListUI::SetScrollPos(SIZE pos) {
  // A pending layout is carried out first, so that the position is applied to the rows as they now
  // are.
  if (m_pList->IsUpdateNeeded()) m_pList->SetPos(m_pList->GetPos(), false);
  m_pList->SetScrollPos(pos);
}

// Rebuilds the column rectangles and their text settings from the header. Both vectors grow
// together, so one index serves both, and it counts visible columns only. A hidden header leaves
// them empty, which rows take as having no columns.
void CListUI::UpdateColumns() {
  m_ListInfo.rcColumn.clear();
  m_ListInfo.columnText.clear();
  if (!m_pHeader->IsVisible()) return;
  for (int i = 0; i < m_pHeader->GetCount(); ++i) {
    CControlUI* h = m_pHeader->GetItemAt(i);
    if (!h->IsOwnVisible()) continue;
    m_ListInfo.rcColumn.push_back(h->GetPos());
    TListInfoUI::ColumnText text;
    if (auto* item = static_cast<CListHeaderItemUI*>(h->GetInterface("ListHeaderItem"))) {
      text.align = item->GetColumnAlign();
      text.rightInset = item->GetTextPadding().right;
    }
    m_ListInfo.columnText.push_back(text);
  }
}

void CListUI::FollowRowsSideways(int x) {
  // The offset comes first because the rectangles are then read from the header's items.
  m_pHeader->SetOffset(x);
  UpdateColumns();
}

void CListUI::SetPos(RECT rc, bool needInvalidate) {
  CVerticalLayoutUI::SetPos(rc, needInvalidate);
  // Taken after the base layout but before the columns are read again, so the comparison shows
  // whether the rows were laid out along outdated ones.
  std::vector<RECT> before = m_ListInfo.rcColumn;
  // The rows' sideways scroll may have been cut back to a wider list.
  m_pHeader->SetOffset(m_pList->GetScrollPos().cx);
  UpdateColumns();
  // Rows lay out their cells along the columns: once more if the columns moved.
  if (before != m_ListInfo.rcColumn) m_pList->SetPos(m_pList->GetPos(), false);
}

// Handles the list's own names, most of them stored in the info that rows read when painting. An
// unknown name goes to the base and returns from there, without the repaint at the end.
bool CListUI::SetAttribute(const std::string& name, const std::string& value) {
  using namespace kit;
  TListInfoUI& li = m_ListInfo;
  if (name == "header") m_pHeader->SetVisible(value != "hidden");
  else if (name == "headerbkimage") m_pHeader->SetBkImage(value);
  else if (name == "itemfont") li.nFont = ParseInt(value);
  else if (name == "itemalign") li.uTextStyle = ParseAlign(value, li.uTextStyle);
  else if (name == "itemtextstyle") li.uTextStyle = static_cast<unsigned>(ParseInt(value));
  else if (name == "itemendellipsis")
    li.uTextStyle = ParseBool(value) ? (li.uTextStyle | DT_END_ELLIPSIS) : (li.uTextStyle & ~DT_END_ELLIPSIS);
  else if (name == "itemtextpadding") li.rcTextPadding = ParseRect(value);
  else if (name == "itemtextcolor") li.dwTextColor = ParseColorValue(value);
  else if (name == "itembkcolor") li.dwBkColor = ParseColorValue(value);
  else if (name == "itembkimage") li.sBkImage = value;
  else if (name == "itemaltbk") {
    // Either a colour for every second row or a plain on/off.
    if (!value.empty() && value[0] == '#') {
      li.bAlternateBk = true;
      li.dwAltBkColor = ParseColorValue(value);
    } else {
      li.bAlternateBk = ParseBool(value);
      // A plain on/off value keeps a colour set earlier. The fallback is needed because a colour
      // of 0 has alpha 0 and would not be painted.
      if (!li.dwAltBkColor) li.dwAltBkColor = 0xFFF3F6FA;
    }
  } else if (name == "itemselectedtextcolor") li.dwSelectedTextColor = ParseColorValue(value);
  else if (name == "itemselectedbkcolor") li.dwSelectedBkColor = ParseColorValue(value);
  else if (name == "itemselectedimage") li.sSelectedImage = value;
  else if (name == "itemhottextcolor") li.dwHotTextColor = ParseColorValue(value);
  else if (name == "itemhotbkcolor") li.dwHotBkColor = ParseColorValue(value);
  else if (name == "itemhotimage") li.sHotImage = value;
  else if (name == "itemdisabledtextcolor") li.dwDisabledTextColor = ParseColorValue(value);
  else if (name == "itemlinecolor") li.dwLineColor = ParseColorValue(value);
  else if (name == "itemshowhtml") li.bShowHtml = ParseBool(value);
  else if (name == "showvline") li.bShowVLine = ParseBool(value);
  else if (name == "showhline") li.bShowHLine = ParseBool(value);
  else if (name == "itemcheckimgsize") {
    SIZE sz = ParseSize(value);
    li.szCheckImg = kit::Size{sz.cx, sz.cy};
  } else if (name == "itemiconimgsize") {
    SIZE sz = ParseSize(value);
    li.szIconImg = kit::Size{sz.cx, sz.cy};
  }
  else if (name == "multipleitem") {
    // One selected row only; "true" is accepted and means the same here.
  } else if (name == "vscrollbar") m_pList->EnableScrollBar(ParseBool(value), m_pList->IsHScrollEnabled());
  else if (name == "hscrollbar") m_pList->EnableScrollBar(m_pList->HasVerticalScroll(), ParseBool(value));
  else if (name == "scrollstep") m_pList->SetAttribute(name, value);
  else return CVerticalLayoutUI::SetAttribute(name, value);
  Invalidate();
  return true;
}

void CListUI::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_KEYDOWN) {
    int n = GetCount();
    // Page keys step by the view's height over 24, and by at least one row: a view 240 high moves
    // 10 rows.
    int page = std::max(1, m_pList->GetClientArea().Height() / 24);
    // With nothing selected this is -1, so both Up and Down arrive at row 0. The limits keep the
    // target within the rows.
    int to = m_iCurSel;
    switch (event.chKey) {
      case static_cast<int>(VK_UP): to = std::max(0, m_iCurSel - 1); break;
      case static_cast<int>(VK_DOWN): to = std::min(n - 1, m_iCurSel + 1); break;
      case static_cast<int>(VK_PRIOR): to = std::max(0, m_iCurSel - page); break;
      case static_cast<int>(VK_NEXT): to = std::min(n - 1, m_iCurSel + page); break;
      case static_cast<int>(VK_HOME): to = 0; break;
      case static_cast<int>(VK_END): to = n - 1; break;
      case static_cast<int>(VK_RETURN):
        if (CControlUI* c = GetItemAt(m_iCurSel)) {
          // The row is the sender here, not the list, so a listener learns directly which one was
          // activated.
          if (m_pManager) m_pManager->SendNotify(c, DUI_MSGTYPE_ITEMACTIVATE);
        }
        return;
      default:
        CVerticalLayoutUI::DoEvent(event);
        return;
    }
    // An empty list is stopped here, since Home would otherwise ask for row 0.
    if (n > 0 && to != m_iCurSel) SelectItem(to, true);
    return;
  }
  if (event.Type == UIEVENT_SCROLLWHEEL) {
    m_pList->DoEvent(event);
    return;
  }
  CVerticalLayoutUI::DoEvent(event);
}
