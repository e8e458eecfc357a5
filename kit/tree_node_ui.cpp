/*
 * Builds a tree row from a horizontal strip holding an indent spacer, folder button, check box and
 * text button, and links rows into a tree through parent pointers and m_aTreeNodes. The tree view
 * holds the same nodes as a flat list, so AddChildNode has to turn a place in the tree into a row
 * index. Input on the parts is turned into calls on the tree view or the owning list, and expanded
 * and checked state lives in the buttons themselves.
 */
#include "kit/tree_node_ui.h"

#include <algorithm>

#include "kit/paint_manager_ui.h"
#include "kit/tree_view_ui.h"

// The parent argument sets the back pointer alone; the parent does not list this node until
// AddChildNode is called.
CTreeNodeUI::CTreeNodeUI(CTreeNodeUI* parent)
    : m_pHoriz(new CHorizontalLayoutUI),
      m_pDottedLine(new CLabelUI),
      m_pFolderButton(new CCheckBoxUI),
      m_pCheckBox(new CCheckBoxUI),
      m_pItemButton(new COptionUI),
      m_pParentTreeNode(parent) {
  m_cxyFixed.cy = 24;
  m_pDottedLine->SetFixedWidth(2);
  m_pDottedLine->SetMouseEnabled(false);
  m_pFolderButton->SetFixedWidth(16);
  m_pFolderButton->SetPadding(RECT{0, 4, 2, 4});
  m_pFolderButton->SetNormalImage("file='expand_flag.png' source='0,0,16,16'");
  m_pFolderButton->SetSelectedImage("file='expand_flag.png' source='16,0,32,16'");
  m_pCheckBox->SetFixedWidth(15);
  m_pCheckBox->SetPadding(RECT{0, 4, 4, 5});
  m_pCheckBox->SetNormalImage("file='checkbox.png' source='0,0,15,15'");
  m_pCheckBox->SetHotImage("file='checkbox.png' source='15,0,30,15'");
  m_pCheckBox->SetSelectedImage("file='checkbox.png' source='30,0,45,15'");
  m_pCheckBox->SetAttribute("halfimage", "file='checkbox.png' source='60,0,75,15'");
  m_pCheckBox->SetVisible(false);
  m_pItemButton->SetTextStyle(kit::DT_VCENTER | kit::DT_SINGLELINE | kit::DT_LEFT | kit::DT_END_ELLIPSIS);
  m_pItemButton->SetTextPadding(RECT{2, 0, 2, 0});
  m_pItemButton->SetMouseEnabled(true);
  m_pHoriz->SetMouseEnabled(false);
  m_pHoriz->CContainerUI::Add(m_pDottedLine);
  m_pHoriz->CContainerUI::Add(m_pFolderButton);
  m_pHoriz->CContainerUI::Add(m_pCheckBox);
  m_pHoriz->CContainerUI::Add(m_pItemButton);
  // Names the base version because this class's AddAt forwards to m_pHoriz, which would try to put
  // the strip inside itself.
  CListContainerElementUI::AddAt(m_pHoriz, 0);

  m_pFolderButton->OnNotify.push_back([this](TNotifyUI& msg) {
    // m_pTreeView is read when the notification comes, so the handler works for a node that joins
    // a tree after construction.
    if (msg.sType == DUI_MSGTYPE_SELECTCHANGED && m_pTreeView) {
      m_pTreeView->OnFolderChanged(this, m_pFolderButton->IsSelected());
      return true;
    }
    return msg.sType == DUI_MSGTYPE_CLICK;
  });
  m_pCheckBox->OnNotify.push_back([this](TNotifyUI& msg) {
    if (msg.sType == DUI_MSGTYPE_SELECTCHANGED && m_pTreeView) {
      m_pTreeView->OnCheckBoxChanged(this, m_pCheckBox->IsSelected());
      return true;
    }
    return msg.sType == DUI_MSGTYPE_CLICK;
  });
  // The text part selects the row; a double click activates the node.
  m_pItemButton->OnEvent.push_back([this](TEventUI& e) {
    // Both mouse buttons select, so a right click acts on the row under the pointer. The row index
    // is read at the time of the click, as it shifts when rows are added.
    if (e.Type == UIEVENT_BUTTONDOWN || e.Type == UIEVENT_RBUTTONDOWN) {
      if (m_pOwner) m_pOwner->SelectItem(m_iIndex, true);
      return true;
    }
    if (e.Type == UIEVENT_DBLCLICK) {
      if (m_pTreeView) m_pTreeView->OnDBClickItem(this);
      return true;
    }
    // The text button covers much of the row, so wheel and key events are handed to the row's own
    // handling.
    if (e.Type == UIEVENT_SCROLLWHEEL || e.Type == UIEVENT_KEYDOWN) {
      DoEvent(e);
      return true;
    }
    return false;
  });
  m_pItemButton->OnNotify.push_back([](TNotifyUI& msg) {
    // The row's own selection stands for the text's; its option state is unused.
    return msg.sType == DUI_MSGTYPE_SELECTCHANGED;
  });
}

CTreeNodeUI::~CTreeNodeUI() = default;

void* CTreeNodeUI::GetInterface(const std::string& name) {
  if (name == "TreeNode") return this;
  return CListContainerElementUI::GetInterface(name);
}

bool CTreeNodeUI::Add(CControlUI* control) {
  if (!control) return false;
  // GetInterface returns a void pointer made from a CTreeNodeUI, so casting back to exactly that
  // type is required.
  if (auto* node = static_cast<CTreeNodeUI*>(control->GetInterface("TreeNode"))) return AddChildNode(node);
  return m_pHoriz->Add(control);
}

bool CTreeNodeUI::AddAt(CControlUI* control, int index) {
  // The index is dropped for a node: it is appended as the last child, while other controls are
  // placed by index within the strip.
  if (control && control->GetInterface("TreeNode")) return Add(control);
  return m_pHoriz->AddAt(control, index);
}

CTreeNodeUI* CTreeNodeUI::LastDescendant() {
  CTreeNodeUI* n = this;
  while (!n->m_aTreeNodes.empty()) n = n->m_aTreeNodes.back();
  return n;
}

bool CTreeNodeUI::AddChildNode(CTreeNodeUI* node) {
  if (!node || node == this) return false;
  // Must be found before node is linked, or the search would end in node's own subtree, which has
  // no row yet.
  CTreeNodeUI* after = LastDescendant();
  // Set before UpdateIndent, which counts parents to get the level.
  node->m_pParentTreeNode = this;
  m_aTreeNodes.push_back(node);
  node->UpdateIndent();
  if (m_pTreeView) {
    // The new row goes below the whole existing subtree: a parent at row 3 with leaf children at 4
    // and 5 puts it at 6.
    int index = m_pTreeView->GetItemIndex(after) + 1;
    m_pTreeView->AddAt(node, index);
    // Applies the parent's present expanded state again now that it has one more child.
    m_pTreeView->SetItemExpand(IsExpanded(), this);
  } else {
    node->SetManager(m_pManager, nullptr, false);
  }
  m_pFolderButton->SetVisible(true);
  return true;
}

// Unlinks a direct child and nothing more: the node is not deleted, and its row in the tree view
// is not removed here.
bool CTreeNodeUI::RemoveChildNode(CTreeNodeUI* node) {
  auto it = std::find(m_aTreeNodes.begin(), m_aTreeNodes.end(), node);
  if (it == m_aTreeNodes.end()) return false;
  m_aTreeNodes.erase(it);
  node->m_pParentTreeNode = nullptr;
  return true;
}

CTreeNodeUI* CTreeNodeUI::GetChildNode(int index) const {
  if (index < 0 || index >= GetCountChild()) return nullptr;
  return m_aTreeNodes[static_cast<std::size_t>(index)];
}

// A node without a parent is level 0. The limit of 1000 ends the walk even if the parent links
// form a loop.
int CTreeNodeUI::GetTreeLevel() const {
  int level = 0;
  for (CTreeNodeUI* p = m_pParentTreeNode; p && level < 1000; p = p->m_pParentTreeNode) ++level;
  return level;
}

// Appends parents before their children, the same top-down order as the rows, and does not clear
// out first.
void CTreeNodeUI::CollectSubtree(std::vector<CTreeNodeUI*>& out) {
  out.push_back(this);
  for (CTreeNodeUI* c : m_aTreeNodes) c->CollectSubtree(out);
}

void CTreeNodeUI::UpdateIndent() {
  // Uses 16 until the node belongs to a tree view that supplies its own width.
  int indent = m_pTreeView ? m_pTreeView->GetIndentWidth() : 16;
  // A leaf keeps the folder button's room, so its box lines up under its parent's children.
  int leaf = m_pFolderButton->IsOwnVisible() ? 0 : m_pFolderButton->GetFixedWidth() + m_pFolderButton->GetPadding().right;
  // At level 2 with indent 16, a node with a folder button gets 2 + 32 = 34. A leaf adds the
  // button's 16 plus its right padding of 2, giving 52. A node without a parent gets no such
  // addition.
  m_pDottedLine->SetFixedWidth(2 + GetTreeLevel() * indent + (m_pParentTreeNode ? leaf : 0));
  for (CTreeNodeUI* c : m_aTreeNodes) c->UpdateIndent();
}

void CTreeNodeUI::SetItemText(const std::string& text) { m_pItemButton->SetText(text); }
std::string CTreeNodeUI::GetItemText() const { return m_pItemButton->GetText(); }
// The folder button's selected state is the expanded state, so there is no second flag to keep in
// step.
bool CTreeNodeUI::IsExpanded() const { return m_pFolderButton->IsSelected(); }
bool CTreeNodeUI::IsChecked() const { return m_pCheckBox->GetCheck(); }
bool CTreeNodeUI::IsHalfChecked() const { return m_pCheckBox->IsHalf(); }

bool CTreeNodeUI::SetAttribute(const std::string& name, const std::string& value) {
  using namespace kit;
  // Names ending in "attr" pass a whole attribute list to one part, and text styling goes to the
  // text button because it draws the text. Those branches return the part's own result; names not
  // known here go to the base class.
  if (name == "text") SetItemText(value);
  else if (name == "itemattr") return m_pItemButton->ApplyAttributeList(value);
  else if (name == "folderattr") return m_pFolderButton->ApplyAttributeList(value);
  else if (name == "checkboxattr") return m_pCheckBox->ApplyAttributeList(value);
  else if (name == "dotlineattr") return m_pDottedLine->ApplyAttributeList(value);
  else if (name == "horizattr") return m_pHoriz->ApplyAttributeList(value);
  else if (name == "textcolor" || name == "font" || name == "align" || name == "textpadding" ||
           name == "selectedtextcolor" || name == "hottextcolor")
    return m_pItemButton->SetAttribute(name, value);
  else if (name == "expand" || name == "isexpanded") m_pFolderButton->Selected(ParseBool(value), false);
  else if (name == "checked") m_pCheckBox->SetCheck(ParseBool(value), false);
  else if (name == "visiblecheckbtn") m_pCheckBox->SetVisible(ParseBool(value));
  else if (name == "visiblefolderbtn") m_pFolderButton->SetVisible(ParseBool(value));
  else return CListContainerElementUI::SetAttribute(name, value);
  return true;
}

void CTreeNodeUI::DoEvent(TEventUI& event) {
  // Covers double clicks that land on the row outside the text button. They are not passed to the
  // base class, even when there is no tree view.
  if (event.Type == UIEVENT_DBLCLICK) {
    if (m_pTreeView) m_pTreeView->OnDBClickItem(this);
    return;
  }
  CListContainerElementUI::DoEvent(event);
}
