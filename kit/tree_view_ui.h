#pragma once
// A list whose rows are tree nodes: expanding shows a node's children,
// checking a node checks everything below it and gives its ancestors the
// checked, half or unchecked look their children call for.
#include "kit/list_ui.h"

class CTreeNodeUI;

class CTreeViewUI : public CListUI {
 public:
  CTreeViewUI();
  const char* GetClass() const override { return "TreeViewUI"; }
  void* GetInterface(const std::string& name) override;

  // A node and all its descendants become rows.
  bool Add(CControlUI* control) override;
  bool AddAt(CControlUI* control, int index) override;
  // A node and all its descendants go.
  bool Remove(CControlUI* control) override;
  bool RemoveAt(int index) override;
  void RemoveAll() override;

  void SetItemExpand(bool expand, CTreeNodeUI* node);
  // Checks or clears node and everything under it, then settles the ancestors.
  void SetItemCheckBox(bool check, CTreeNodeUI* node);
  void SetVisibleFolderBtn(bool visible);
  bool GetVisibleFolderBtn() const { return m_bVisibleFolderBtn; }
  void SetVisibleCheckBtn(bool visible);
  bool GetVisibleCheckBtn() const { return m_bVisibleCheckBtn; }
  int GetIndentWidth() const { return m_iIndent; }

  // Hooks the folder button, check box and double click of a node call.
  virtual bool OnFolderChanged(CTreeNodeUI* node, bool expanded);
  virtual bool OnCheckBoxChanged(CTreeNodeUI* node, bool checked);
  virtual bool OnDBClickItem(CTreeNodeUI* node);

  bool SetAttribute(const std::string& name, const std::string& value) override;

 private:
  void ApplyVisibility(CTreeNodeUI* node);
  void SettleAncestors(CTreeNodeUI* node);
  bool m_bVisibleFolderBtn = true;
  bool m_bVisibleCheckBtn = false;
  int m_iIndent = 16;
};
