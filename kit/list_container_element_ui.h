/*
 * Joins a horizontal layout of child controls to the interface a list uses for its rows. The index
 * and owner given through the setters are what layout, events and painting later work from.
 */
#pragma once
// A row made of controls; with a header, its cells line up with the columns.
#include "kit/horizontal_layout_ui.h"
#include "kit/list_item_ui.h"
#include "kit/list_owner_ui.h"

class CListContainerElementUI : public CHorizontalLayoutUI, public IListItemUI {
 public:
  CListContainerElementUI();
  const char* GetClass() const override { return "ListContainerElementUI"; }
  void* GetInterface(const std::string& name) override;

  int GetIndex() const override { return m_iIndex; }
  void SetIndex(int index) override { m_iIndex = index; }
  IListOwnerUI* GetOwner() override { return m_pOwner; }
  void SetOwner(IListOwnerUI* owner) override { m_pOwner = owner; }
  bool IsSelected() const override { return m_bSelected; }
  bool Select(bool select = true) override;
  bool IsHot() const override { return m_bHot; }
  // Returns false for a hidden or disabled row; otherwise true, even when there is no manager to
  // send the notice through.
  virtual bool Activate();

  SIZE EstimateSize(SIZE available) override;
  bool SetAttribute(const std::string& name, const std::string& value) override;
  void DoEvent(TEventUI& event) override;
  void DoPaint(kit::Canvas& canvas, const RECT& rcPaint) override;

 protected:
  void Layout() override;

  int m_iIndex = -1;
  bool m_bSelected = false;
  bool m_bHot = false;
  // Null until SetOwner is called; this class never deletes it.
  IListOwnerUI* m_pOwner = nullptr;
};
