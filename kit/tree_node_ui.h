#pragma once
// A row of a tree: indent, folder button (selected = expanded), check box
// (with a half look when only some children are checked) and the text.
// Child nodes are rows of the same tree, placed after their parent.
#include <vector>

#include "kit/check_box_ui.h"
#include "kit/horizontal_layout_ui.h"
#include "kit/label_ui.h"
#include "kit/list_container_element_ui.h"
#include "kit/option_ui.h"

class CTreeViewUI;

class CTreeNodeUI : public CListContainerElementUI {
 public:
  explicit CTreeNodeUI(CTreeNodeUI* parent = nullptr);
  ~CTreeNodeUI() override;
  const char* GetClass() const override { return "TreeNodeUI"; }
  void* GetInterface(const std::string& name) override;

  // A child node joins the tree after this node's last descendant; other
  // controls join the row.
  bool Add(CControlUI* control) override;
  bool AddAt(CControlUI* control, int index) override;
  bool AddChildNode(CTreeNodeUI* node);
  bool RemoveChildNode(CTreeNodeUI* node);
  int GetCountChild() const { return static_cast<int>(m_aTreeNodes.size()); }
  CTreeNodeUI* GetChildNode(int index) const;
  bool IsHasChild() const { return !m_aTreeNodes.empty(); }
  CTreeNodeUI* GetParentNode() const { return m_pParentTreeNode; }
  void SetParentNode(CTreeNodeUI* parent) { m_pParentTreeNode = parent; }
  CTreeViewUI* GetTreeView() const { return m_pTreeView; }
  void SetTreeView(CTreeViewUI* tree) { m_pTreeView = tree; }
  int GetTreeLevel() const;
  // This node and all below it, in row order.
  void CollectSubtree(std::vector<CTreeNodeUI*>& out);
  CTreeNodeUI* LastDescendant();

  void SetItemText(const std::string& text);
  std::string GetItemText() const;
  void SetText(const std::string& text) override { SetItemText(text); }
  std::string GetText() const override { return GetItemText(); }
  bool IsExpanded() const;
  bool IsChecked() const;
  bool IsHalfChecked() const;

  CHorizontalLayoutUI* GetTreeNodeHoriznotal() const { return m_pHoriz; }
  CCheckBoxUI* GetFolderButton() const { return m_pFolderButton; }
  CLabelUI* GetDottedLine() const { return m_pDottedLine; }
  CCheckBoxUI* GetCheckBox() const { return m_pCheckBox; }
  COptionUI* GetItemButton() const { return m_pItemButton; }

  bool SetAttribute(const std::string& name, const std::string& value) override;
  void DoEvent(TEventUI& event) override;
  // Re-reads the indent from the level (after moving in the tree).
  void UpdateIndent();

 private:
  CHorizontalLayoutUI* m_pHoriz;
  CLabelUI* m_pDottedLine;
  CCheckBoxUI* m_pFolderButton;
  CCheckBoxUI* m_pCheckBox;
  COptionUI* m_pItemButton;
  CTreeNodeUI* m_pParentTreeNode;
  CTreeViewUI* m_pTreeView = nullptr;
  std::vector<CTreeNodeUI*> m_aTreeNodes;
  bool m_bPendingExpand = true;
};
