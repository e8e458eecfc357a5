#pragma once
// A list: an optional header of columns over scrolling rows, one selected row,
// rows by index, sorting with the caller's comparer. Rows outside the view are
// neither laid out inside nor painted.
#include <functional>
#include <vector>

#include "kit/list_body_ui.h"
#include "kit/list_header_ui.h"
#include "kit/list_info.h"
#include "kit/list_owner_ui.h"
#include "kit/vertical_layout_ui.h"

// Compares two rows (as CControlUI*) with the caller's data: <0, 0, >0.
using PULVCompareFunc = int (*)(UINT_PTR, UINT_PTR, UINT_PTR);

class CListUI : public CVerticalLayoutUI, public IListOwnerUI {
 public:
  CListUI();
  const char* GetClass() const override { return "ListUI"; }
  void* GetInterface(const std::string& name) override;

  CListHeaderUI* GetHeader() const { return m_pHeader; }
  CListBodyUI* GetList() const { return m_pList; }
  // Before the first layout the columns are counted from the header already, so
  // that rows added then take their cells.
  TListInfoUI* GetListInfo() override {
    if (m_ListInfo.rcColumn.empty()) UpdateColumns();
    return &m_ListInfo;
  }

  // Rows (the header is not one of them).
  CControlUI* GetItemAt(int index) const override;
  int GetItemIndex(CControlUI* control) const override;
  bool SetItemIndex(CControlUI* control, int index) override;
  int GetCount() const override;
  // A ListHeader becomes the header, a ListHeaderItem joins it, the rest are rows.
  bool Add(CControlUI* control) override;
  bool AddAt(CControlUI* control, int index) override;
  bool Remove(CControlUI* control) override;
  bool RemoveAt(int index) override;
  void RemoveAll() override;

  int GetCurSel() const override { return m_iCurSel; }
  // "itemselect" (wParam new, lParam old) when the row changes and triggerEvent.
  bool SelectItem(int index, bool takeFocus = false, bool triggerEvent = true) override;
  // Stable; the selected row stays selected wherever it goes.
  bool SortItems(PULVCompareFunc compare, UINT_PTR data);
  bool SortItems(const std::function<int(CControlUI*, CControlUI*)>& compare);
  // The rows in a new order: order[i] is the present index of the row that
  // goes to place i. Nothing moves unless it names every row once. The
  // selected row stays selected.
  bool ReorderItems(const std::vector<int>& order);
  void EnsureVisible(int index);

  SIZE GetScrollPos() const;
  SIZE GetScrollRange() const;
  void SetScrollPos(SIZE pos) override;
  void LineUp() { m_pList->LineUp(); }
  void LineDown() { m_pList->LineDown(); }

  // The header's columns `x` pixels to the left, as the rows scrolled sideways.
  void FollowRowsSideways(int x);

  bool SetAttribute(const std::string& name, const std::string& value) override;
  void DoEvent(TEventUI& event) override;
  void SetPos(RECT rc, bool needInvalidate = true) override;

 private:
  void Reindex(int from);
  void UpdateColumns();

  CListHeaderUI* m_pHeader;
  CListBodyUI* m_pList;
  TListInfoUI m_ListInfo;
  int m_iCurSel = -1;
};
