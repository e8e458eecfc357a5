/*
 * Adds to a basic control the state a list row needs: its place, its owner, and the selected and
 * hot flags that choose its look when painted.
 */
#pragma once
// A plain row of a list: selected on press, activated on double click or Enter.
#include "kit/control_ui.h"
#include "kit/list_item_ui.h"
#include "kit/list_owner_ui.h"

class CListElementUI : public CControlUI, public IListItemUI {
 public:
  CListElementUI();
  const char* GetClass() const override { return "ListElementUI"; }
  void* GetInterface(const std::string& name) override;

  int GetIndex() const override { return m_iIndex; }
  void SetIndex(int index) override { m_iIndex = index; }
  IListOwnerUI* GetOwner() override { return m_pOwner; }
  void SetOwner(IListOwnerUI* owner) override { m_pOwner = owner; }
  bool IsSelected() const override { return m_bSelected; }
  bool Select(bool select = true) override;
  bool IsHot() const override { return m_bHot; }
  // "itemactivate" goes out.
  virtual bool Activate();

  // Reports a width of 0 whatever the fixed width is; only the height comes from m_cxyFixed.
  SIZE EstimateSize(SIZE available) override;
  bool SetAttribute(const std::string& name, const std::string& value) override;
  void DoEvent(TEventUI& event) override;
  void DoPaint(kit::Canvas& canvas, const RECT& rcPaint) override;

 protected:
  // Stays -1 until SetIndex gives the row its place.
  int m_iIndex = -1;
  bool m_bSelected = false;
  bool m_bHot = false;
  // Null until SetOwner is called, so painting checks it before asking for the list info; never
  // deleted here.
  IListOwnerUI* m_pOwner = nullptr;
};
