/*
 * Keeps a tree as a flat list of rows, each node followed by its descendants, on top of CListUI.
 * Adding a node brings in the children it already has, and removing one takes its whole subtree
 * out. The folder and check box hooks lead to SetItemExpand and SetItemCheckBox, which work down
 * the subtree; checking then also works up through the parents. Controls that are not tree nodes
 * are left to the list's own handling.
 */
#include "kit/tree_view_ui.h"

#include "kit/paint_manager_ui.h"
#include "kit/tree_node_ui.h"

namespace {
// Gives null for a null control and for one that does not answer to "TreeNode", so callers need a
// single test.
CTreeNodeUI* AsNode(CControlUI* c) { return c ? static_cast<CTreeNodeUI*>(c->GetInterface("TreeNode")) : nullptr; }
}  // namespace

CTreeViewUI::CTreeViewUI() { GetHeader()->SetVisible(false); }

void* CTreeViewUI::GetInterface(const std::string& name) {
  if (name == "TreeView") return this;
  return CListUI::GetInterface(name);
}

bool CTreeViewUI::Add(CControlUI* control) {
  if (!AsNode(control)) return CListUI::Add(control);
  return AddAt(control, GetCount());
}

bool CTreeViewUI::AddAt(CControlUI* control, int index) {
  CTreeNodeUI* node = AsNode(control);
  if (!node) return CListUI::AddAt(control, index);
  // A node that is already a row is refused, so adding it twice changes nothing.
  if (GetItemIndex(node) >= 0) return false;
  // The list must accept the row first; if it refuses, the node's tree pointer stays as it was.
  if (!CListUI::AddAt(node, index)) return false;
  node->SetTreeView(this);
  node->UpdateIndent();
  node->GetCheckBox()->SetVisible(m_bVisibleCheckBtn);
  node->GetFolderButton()->SetVisible(m_bVisibleFolderBtn && node->IsHasChild());
  node->UpdateIndent();
  // Children made before the node joined the tree follow it now.
  int at = index + 1;
  // With node at row 3 and children A (which has one child) and B, A goes to row 4, the inner
  // AddAt puts A's child at 5, and B goes to 6.
  for (int i = 0; i < node->GetCountChild(); ++i) {
    CTreeNodeUI* child = node->GetChildNode(i);
    if (GetItemIndex(child) >= 0) continue;
    AddAt(child, at);
    at = GetItemIndex(child->LastDescendant()) + 1;
  }
  ApplyVisibility(node);
  return true;
}

bool CTreeViewUI::Remove(CControlUI* control) {
  CTreeNodeUI* node = AsNode(control);
  if (!node) return CListUI::Remove(control);
  // The rows to drop are gathered while the links between the nodes still stand. Each index is
  // looked up anew, since every removal shifts later rows, and CListUI::RemoveAt is named outright
  // because this class's RemoveAt leads back here.
  std::vector<CTreeNodeUI*> subtree;
  node->CollectSubtree(subtree);
  if (CTreeNodeUI* parent = node->GetParentNode()) parent->RemoveChildNode(node);
  // Deepest first, so no parent is freed before its children.
  for (auto it = subtree.rbegin(); it != subtree.rend(); ++it) CListUI::RemoveAt(GetItemIndex(*it));
  return true;
}

bool CTreeViewUI::RemoveAt(int index) { return Remove(GetItemAt(index)); }

void CTreeViewUI::RemoveAll() { CListUI::RemoveAll(); }

// Works from the top down, because each child's own visibility, just set, decides for its
// children. Collapsing a node hides grandchildren even under an expanded child, and expanding it
// again brings them back.
void CTreeViewUI::ApplyVisibility(CTreeNodeUI* node) {
  bool shown = node->IsOwnVisible() && node->IsExpanded();
  for (int i = 0; i < node->GetCountChild(); ++i) {
    CTreeNodeUI* c = node->GetChildNode(i);
    c->SetVisible(shown);
    ApplyVisibility(c);
  }
}

void CTreeViewUI::SetItemExpand(bool expand, CTreeNodeUI* node) {
  if (!node) return;
  // Only the button is skipped when it already has the wanted state; the rows are brought into
  // line either way.
  if (node->GetFolderButton()->IsSelected() != expand) node->GetFolderButton()->Selected(expand, false);
  ApplyVisibility(node);
  GetList()->NeedUpdate();
}

void CTreeViewUI::SetItemCheckBox(bool check, CTreeNodeUI* node) {
  if (!node) return;
  std::vector<CTreeNodeUI*> subtree;
  node->CollectSubtree(subtree);
  for (CTreeNodeUI* n : subtree) n->GetCheckBox()->SetCheck(check, false);
  // Must follow the loop, since the ancestors are worked out from their children's boxes.
  SettleAncestors(node);
}

void CTreeViewUI::SettleAncestors(CTreeNodeUI* node) {
  for (CTreeNodeUI* p = node->GetParentNode(); p; p = p->GetParentNode()) {
    // Goes from the nearest parent upward, so each level reads boxes already settled. Of 3
    // children, 3 checked give a checked parent, 2 checked or a single half one give a half
    // parent, and none gives an unchecked one.
    int checked = 0, half = 0, n = p->GetCountChild();
    for (int i = 0; i < n; ++i) {
      CTreeNodeUI* c = p->GetChildNode(i);
      if (c->IsChecked()) ++checked;
      else if (c->IsHalfChecked()) ++half;
    }
    CCheckBoxUI* box = p->GetCheckBox();
    if (n > 0 && checked == n) box->SetCheck(true, false);
    else {
      box->SetCheck(false, false);
      box->SetHalf(checked > 0 || half > 0);
    }
  }
}

void CTreeViewUI::SetVisibleFolderBtn(bool visible) {
  m_bVisibleFolderBtn = visible;
  // A node without children keeps its folder button hidden even when visible is true.
  for (int i = 0; i < GetCount(); ++i)
    if (CTreeNodeUI* n = AsNode(GetItemAt(i))) n->GetFolderButton()->SetVisible(visible && n->IsHasChild());
}

void CTreeViewUI::SetVisibleCheckBtn(bool visible) {
  m_bVisibleCheckBtn = visible;
  for (int i = 0; i < GetCount(); ++i)
    if (CTreeNodeUI* n = AsNode(GetItemAt(i))) n->GetCheckBox()->SetVisible(visible);
}

bool CTreeViewUI::OnFolderChanged(CTreeNodeUI* node, bool expanded) {
  SetItemExpand(expanded, node);
  return true;
}

bool CTreeViewUI::OnCheckBoxChanged(CTreeNodeUI* node, bool checked) {
  SetItemCheckBox(checked, node);
  // Sent after the subtree and ancestors are settled, so a listener reads the final state.
  if (m_pManager) m_pManager->SendNotify(node, "itemcheck", checked ? 1 : 0, 0);
  return true;
}

bool CTreeViewUI::OnDBClickItem(CTreeNodeUI* node) {
  if (m_pManager) m_pManager->SendNotify(node, DUI_MSGTYPE_ITEMDBCLICK);
  return true;
}

bool CTreeViewUI::SetAttribute(const std::string& name, const std::string& value) {
  using namespace kit;
  // Known names return true and the rest go to the list. A negative indent is held at 0.
  if (name == "visiblefolderbtn") SetVisibleFolderBtn(ParseBool(value));
  else if (name == "visiblecheckbtn") SetVisibleCheckBtn(ParseBool(value));
  else if (name == "indent") m_iIndent = std::max(0, ParseInt(value));
  else return CListUI::SetAttribute(name, value);
  return true;
}
