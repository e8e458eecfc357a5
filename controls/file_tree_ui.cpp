/*
 * Keeps the tick boxes of a tree consistent and shows or hides subtrees as folders open and close.
 * A changed box spreads its state down through SetSubtreeCheck and then up through
 * UpdateParentCheck, which works out each ancestor from its direct children.
 */
#include "controls/file_tree_ui.h"

#include "kit/paint_manager_ui.h"

void* CFileTreeUI::GetInterface(const std::string& name) {
  if (name == "FileTree") return this;
  return CTreeViewUI::GetInterface(name);
}

bool CFileTreeUI::IsFullyTicked(CTreeNodeUI* node) {
  CCheckBoxUI* box = node->GetCheckBox();
  return box->IsSelected() && !box->IsHalf();
}

bool CFileTreeUI::IsPartlyTicked(CTreeNodeUI* node) {
  CCheckBoxUI* box = node->GetCheckBox();
  return box->IsSelected() && box->IsHalf();
}

bool CFileTreeUI::OnCheckBoxChanged(CTreeNodeUI* node, bool checked) {
  CCheckBoxUI* box = node->GetCheckBox();
  box->SetHalf(false);
  // The node's own box is not set here: it must already hold the new state, because
  // UpdateParentCheck counts it.
  SetSubtreeCheck(checked, node);
  UpdateParentCheck(node);
  // Sent once for the whole change, after the boxes below and above are settled.
  if (m_pManager) m_pManager->SendNotify(box, "checkboxselectchanged", 0, 0);
  return true;
}

bool CFileTreeUI::SetSubtreeCheck(bool checked, CTreeNodeUI* node) {
  for (int i = 0; i < node->GetCountChild(); ++i) {
    CTreeNodeUI* child = node->GetChildNode(i);
    CCheckBoxUI* box = child->GetCheckBox();
    box->SetHalf(false);
    box->Selected(checked, false);
    box->Invalidate();
    if (child->IsHasChild()) SetSubtreeCheck(checked, child);
  }
  return true;
}

void CFileTreeUI::UpdateParentCheck(CTreeNodeUI* node) {
  // Goes from the bottom up, since each ancestor's state depends on the level below being final.
  for (CTreeNodeUI* parent = node->GetParentNode(); parent; parent = parent->GetParentNode()) {
    int full = 0;
    bool partly = false;
    int n = parent->GetCountChild();
    for (int i = 0; i < n; ++i) {
      CTreeNodeUI* c = parent->GetChildNode(i);
      if (IsFullyTicked(c)) ++full;
      if (IsPartlyTicked(c)) partly = true;
    }
    CCheckBoxUI* box = parent->GetCheckBox();
    // Of three children, three full ones tick the parent; two full, or a single half one, give the
    // half look; none clears it.
    if (full == n) {
      box->Selected(true, false);
      box->SetHalf(false);
    } else if (full > 0 || partly) {
      box->Selected(true, false);  // ends the half look, so it is set after
      box->SetHalf(true);
    } else {
      box->Selected(false, false);
      box->SetHalf(false);
    }
    if (box->IsSelected()) box->Invalidate();
  }
}

bool CFileTreeUI::OnFolderChanged(CTreeNodeUI* node, bool expanded) {
  SetSubtreeExpanded(expanded, node);
  return true;
}

void CFileTreeUI::SetSubtreeExpanded(bool expanded, CTreeNodeUI* node) {
  for (int i = 0; i < node->GetCountChild(); ++i) {
    CTreeNodeUI* child = node->GetChildNode(i);
    child->SetVisible(expanded);
    // A closed folder's subtree is left alone, so opening an ancestor does not reveal what was
    // folded away.
    if (child->IsHasChild() && child->GetFolderButton()->IsSelected()) SetSubtreeExpanded(expanded, child);
  }
  GetList()->NeedUpdate();
}

bool CFileTreeUI::OnDBClickItem(CTreeNodeUI* node) {
  CCheckBoxUI* folder = node->GetFolderButton();
  // Toggles the folder button and leaves the expanding to it; OnFolderChanged is not called here.
  folder->Selected(!folder->IsSelected(), true);
  return true;
}
