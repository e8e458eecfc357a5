/*
 * Lays a tree of nodes over a flat list of rows and adds table cells and animated wheel scrolling.
 * Rows stand in depth-first order, so a node's descendants form one run right after its row;
 * inserting and hiding both rely on this. A label row carries its node in its tag, a disk list row
 * through SetNode, and each node points back to its row. Adding and removing must therefore keep
 * both sides in step.
 */
#include "controls/list_ex_ui.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kit/horizontal_layout_ui.h"
#include "kit/label_ui.h"
#include "kit/list_header_ui.h"
#include "kit/markup.h"
#include "kit/paint_manager_ui.h"
#include "kit/text.h"

CListExUI::Node::~Node() {
  // A node owns its children. Neither rows nor the parent's list are touched, so a node must be
  // unlinked from its parent before it is deleted.
  for (Node* c : children) delete c;
}

void CListExUI::Node::AddChild(Node* child) {
  child->parent = this;
  children.push_back(child);
}

void CListExUI::Node::RemoveChild(Node* child) {
  // Unlinks without deleting; the caller still has the child to free.
  auto it = std::find(children.begin(), children.end(), child);
  if (it != children.end()) children.erase(it);
}

CListExUI::Node* CListExUI::Node::GetChild(int index) const {
  if (index < 0 || index >= GetChildCount()) return nullptr;
  return children[static_cast<std::size_t>(index)];
}

CListExUI::Node* CListExUI::Node::GetLastDescendant() {
  // A node without children is its own answer.
  Node* n = this;
  while (!n->children.empty()) n = n->children.back();
  return n;
}

CControlUI* CListExUI::Node::Row() const {
  // The root has neither kind of row, so it yields null.
  if (labelRow) return labelRow;
  return containerRow;
}

namespace {
CListExUI::Node* MakeRoot() { return new CListExUI::Node; }
}  // namespace

CListExUI::CListExUI() : m_pRoot(MakeRoot()) {
  // The wheel over the empty part of the body animates like the wheel over a row.
  GetList()->OnEvent.push_back([this](TEventUI& e) {
    if (e.Type != UIEVENT_SCROLLWHEEL) return false;
    DoEvent(e);
    return true;
  });
}

CListExUI::~CListExUI() { delete m_pRoot; }

int CListExUI::ChildInsertIndex(Node* parent) const {
  // New children go behind the whole existing subtree. With rows A, A1, A2, B, a new child of A
  // gets index 3. An empty root gives 0.
  if (parent->HasChildren()) {
    CControlUI* last = parent->GetLastDescendant()->Row();
    return GetItemIndex(last) + 1;
  }
  if (CControlUI* row = parent->Row()) return GetItemIndex(row) + 1;
  return 0;
}

bool CListExUI::IsParentShowing(const Node* node) const {
  const Node* p = node->parent;
  if (!p) return true;
  if (!p->expanded) return false;
  if (p == m_pRoot) return true;
  // One level is enough because the parent's row already reflects the ancestors above it. Parents
  // must therefore be updated before their children.
  CControlUI* row = p->Row();
  return row && row->IsVisible();
}

std::string CListExUI::LabelRowText(const Node* node) {
  std::string s = "<x 6>";
  // One indent step per level. Levels 0 to 2 also get the expand flag, deeper ones do not.
  for (int i = 0; i < node->level; ++i) s += "<x 18>";
  if (node->level >= 0 && node->level <= 2)
    s += node->expanded ? "<a><i expand_flag.png 2 1></a>" : "<a><i expand_flag.png 2 0></a>";
  // Captions name disks and volumes: what they hold is shown, never obeyed.
  s += kit::EscapeMarkup(node->text);
  return s;
}

CListExUI::Node* CListExUI::AddNode(const std::string& caption, Node* parent, const char* rowName) {
  if (!parent) parent = m_pRoot;
  auto* row = new CListLabelElementUI;
  auto* node = new Node;
  node->level = parent->level + 1;
  // Nodes at level 0 start open, deeper ones closed.
  node->expanded = node->level == 0;
  node->text = caption;
  node->labelRow = row;
  if (rowName) row->SetName(rowName);
  node->parent = parent;  // for the visibility test; the parent adopts it below
  if (parent != m_pRoot && !IsParentShowing(node)) row->SetInternVisible(false);
  row->SetText(LabelRowText(node));
  // NodeOfRow reads this pointer back, so nothing else may use the tag of a node's row.
  row->SetTag(reinterpret_cast<UINT_PTR>(node));
  // The index has to be worked out before the parent adopts the node; otherwise the new node would
  // be its parent's last descendant, with a row not yet in the list. A refused row also leaves the
  // tree unchanged.
  if (!AddAt(row, ChildInsertIndex(parent))) {
    delete row;
    delete node;
    return nullptr;
  }
  parent->AddChild(node);
  return node;
}

CListExUI::Node* CListExUI::NodeOfRow(CControlUI* row) const {
  return reinterpret_cast<Node*>(row->GetTag());
}

bool CListExUI::RemoveNode(Node* node, bool removeRow) {
  if (!node || node == m_pRoot) return false;
  while (node->HasChildren()) RemoveNode(node->children.back(), true);
  // The descendants are gone by now. Without removeRow the node and its own row stay, which
  // empties a branch but keeps its head.
  if (!removeRow) return true;
  // The selection is dropped first, as removing a row shifts the indexes after it.
  SelectItem(-1, false);
  // Calls the base directly: this class's own Remove leads back into RemoveNode. The row goes
  // before the node, which holds the pointer to it.
  if (CControlUI* row = node->Row()) CListUI::Remove(row);
  if (node->parent) node->parent->RemoveChild(node);
  delete node;
  return true;
}

void CListExUI::ApplyChildVisibility(Node* node) {
  if (!node->HasChildren()) return;
  int first = GetItemIndex(node->children.front()->Row());
  int last = GetItemIndex(node->GetLastDescendant()->Row());
  if (first < 0 || last < first) return;
  // Top to bottom, parents come before their children, as IsParentShowing needs. Rows of another
  // class inside the run are skipped.
  for (int i = first; i <= last; ++i) {
    CControlUI* row = GetItemAt(i);
    if (!row || std::strcmp(row->GetClass(), NodeRowClass()) != 0) continue;
    Node* n = NodeOfRow(row);
    if (!n) continue;
    row->SetInternVisible(IsParentShowing(n));
  }
}

void CListExUI::SetChildVisible(Node* node, bool visible) {
  if (!node || node == m_pRoot || node->expanded == visible) return;
  node->expanded = visible;
  if (node->labelRow) {
    node->labelRow->SetText(LabelRowText(node));
    // Under a closed ancestor the new state is just remembered; the rows below follow it when that
    // ancestor opens.
    if (!node->labelRow->IsVisible()) return;
  }
  ApplyChildVisibility(node);
  CControlUI* row = node->Row();
  if (row && row->IsVisible()) GetList()->NeedUpdate();
}

bool CListExUI::AddHeaderItem(int index, CListHeaderItemUI* item) {
  CListHeaderUI* header = GetHeader();
  if (!header || !item) return false;
  if (!header->AddAt(item, index)) {
    delete item;
    return false;
  }
  return true;
}

bool CListExUI::InsertColumn(int index, const std::string& caption, unsigned textStyle, int width) {
  auto* item = new CListHeaderItemUI;
  item->SetTextStyle(textStyle | kit::DT_VCENTER | kit::DT_SINGLELINE);
  item->SetText(caption);
  item->SetFixedWidth(width);
  return AddHeaderItem(index, item);
}

int CListExUI::InsertElement(int index, int height, CControlUI* row) {
  // The list takes over the row: on refusal it is deleted, so the caller must not use it after -1.
  if (!row) return -1;
  row->SetFixedHeight(height);
  if (auto* item = static_cast<IListItemUI*>(row->GetInterface("ListItem"))) item->SetOwner(this);
  if (!AddAt(row, index)) {
    delete row;
    return -1;
  }
  return index;
}

int CListExUI::InsertContainerRow(int index, int height) {
  CListContainerElementUI* row = MakeContainerRow();
  row->SetFixedHeight(height);
  row->SetOwner(this);
  int columns = GetHeader() ? GetHeader()->GetCount() : 0;
  // One cell for each column that exists now. A column added later brings no cell to this row, so
  // columns come first.
  for (int i = 0; i < columns; ++i) row->Add(new CHorizontalLayoutUI);
  if (!AddAt(row, index)) {
    delete row;
    return -1;
  }
  return index;
}

CControlUI* CListExUI::GetSubItem(int row, int column) const {
  CControlUI* r = GetItemAt(row);
  if (!r) return nullptr;
  // A row that is no container, such as a label row, has no cells and gives null.
  auto* cells = static_cast<CContainerUI*>(r->GetInterface("Container"));
  if (!cells) return nullptr;
  return cells->GetItemAt(column);
}

bool CListExUI::SetItemControl(int row, int column, CControlUI* control) {
  CControlUI* cell = GetSubItem(row, column);
  // On false the control has not been taken and still belongs to the caller; SetItemText deletes
  // its label for that reason.
  if (!cell || !control) return false;
  auto* box = static_cast<CContainerUI*>(cell->GetInterface("Container"));
  if (!box) return false;
  cell->SetAttribute("inset", "3,1,3,1");
  // The control joins whatever the cell already holds; nothing is replaced.
  return box->Add(control);
}

bool CListExUI::SetItemText(int row, int column, const std::string& text, const char* labelName) {
  if (!GetSubItem(row, column)) return false;
  auto* label = new CLabelUI;
  label->SetText(text);
  label->SetAttribute("align", "center");
  label->SetAttribute("endellipsis", "true");
  if (labelName) label->SetName(labelName);
  if (!SetItemControl(row, column, label)) {
    delete label;
    return false;
  }
  return true;
}

// Goes straight to CControlUI, past any override in the classes between.
void CListExUI::SetVisible(bool visible) { CControlUI::SetVisible(visible); }
void CListExUI::SetInternVisible(bool visible) { CControlUI::SetInternVisible(visible); }

double CListExUI::Ease(double x) {
  // A smooth S-curve from 0 to 1: 0.25 gives 0.125, 0.5 gives 0.5, 0.75 gives 0.875.
  if (x < 0.5) return (2 * x) * (2 * x) / 2;
  double t = 2 * (x - 1);
  return 1 - t * t / 2;
}

void CListExUI::StopScroll() {
  m_nDelta = 0;
  // A total of zero tells the wheel code that no animation is running.
  m_uStepsTotal = 0;
  m_uStepsLeft = 0;
  if (m_pManager) m_pManager->KillTimer(this, kScrollTimerId);
}

void CListExUI::DoEvent(TEventUI& event) {
  // With the mouse disabled, pointer events go to the parent. The range test depends on the order
  // of the event constants.
  if (!IsMouseEnabled() && event.Type >= UIEVENT_MOUSEMOVE && event.Type <= UIEVENT_SCROLLWHEEL) {
    if (m_pParent) m_pParent->DoEvent(event);
    else CVerticalLayoutUI::DoEvent(event);
    return;
  }
  if (event.Type == UIEVENT_TIMER && event.wParam == kScrollTimerId) {
    // Steps left imply a total above zero, so the division is sound.
    if (m_uStepsLeft > 0) {
      --m_uStepsLeft;
      // Steps shrink as the count runs down. With delta 10 and 12 steps, the first tick moves 9;
      // with 2 left the step truncates to 0 and the scroll ends early.
      int step = static_cast<int>(Ease(static_cast<double>(m_uStepsLeft) / m_uStepsTotal) * m_nDelta);
      SIZE pos = GetScrollPos();
      SIZE range = GetScrollRange();
      // A positive step moves up and a negative one down; reaching that end stops the animation.
      if ((step > 0 && pos.cy != 0) || (step < 0 && pos.cy != range.cy)) {
        SetScrollPos(SIZE{pos.cx, pos.cy - step});
        return;
      }
    }
    StopScroll();
    return;
  }
  if (event.Type == UIEVENT_SCROLLWHEEL) {
    // What remains of the running speed is carried into the new notch.
    int current = m_uStepsTotal > 0
                      ? static_cast<int>(Ease(static_cast<double>(m_uStepsLeft) / m_uStepsTotal) * m_nDelta)
                      : 0;
    // A notch in the same direction adds 10, a reversal 16, so turning round takes hold at once:
    // 10 at full speed becomes 20 or -6.
    if (event.wParam == 0) m_nDelta = m_nDelta >= 0 ? current + 10 : current + 16;
    else m_nDelta = m_nDelta <= 0 ? current - 10 : current - 16;
    m_nDelta = std::clamp(m_nDelta, -100, 100);
    // Stronger scrolls last longer, but less than in proportion: 10 gives 12 steps, the limit of
    // 100 gives 40.
    m_uStepsTotal = static_cast<unsigned>(4 * std::sqrt(static_cast<double>(std::abs(m_nDelta))));
    m_uStepsLeft = m_uStepsTotal;
    if (m_pManager) {
      // A running timer keeps its period; start it afresh so every notch gets a whole first step.
      m_pManager->KillTimer(this, kScrollTimerId);
      m_pManager->SetTimer(this, kScrollTimerId, 50);
    }
    return;
  }
  CListUI::DoEvent(event);
}

bool CListExUI::Add(CControlUI* control) {
  if (!control) return false;
  return CListUI::Add(control);
}

bool CListExUI::AddAt(CControlUI* control, int index) {
  if (!control) return false;
  return CListUI::AddAt(control, index);
}

bool CListExUI::RemoveRowOrNode(CControlUI* row) {
  // Rows of another class are refused with false and stay in the list.
  if (!row || std::strcmp(row->GetClass(), NodeRowClass()) != 0) return false;
  // A row with a node takes its whole subtree along.
  if (Node* node = NodeOfRow(row)) return RemoveNode(node, true);
  return CListUI::Remove(row);
}

bool CListExUI::Remove(CControlUI* control) { return RemoveRowOrNode(control); }
bool CListExUI::RemoveAt(int index) { return RemoveRowOrNode(GetItemAt(index)); }

void CListExUI::RemoveAll() {
  CListUI::RemoveAll();
  // The rows are gone: the nodes go without touching them.
  delete m_pRoot;
  // A fresh root keeps AddNode usable. Node pointers held from before are no longer valid.
  m_pRoot = MakeRoot();
}

void* CListContainerNodeUI::GetInterface(const std::string& name) {
  if (name == "ListContainerNodeUI") return this;
  return CListContainerElementUI::GetInterface(name);
}

CDiskListUI::~CDiskListUI() = default;

void* CDiskListUI::GetInterface(const std::string& name) {
  if (name == "DiskList") return this;
  return CListExUI::GetInterface(name);
}

CListExUI::Node* CDiskListUI::NodeOfRow(CControlUI* row) const {
  // Rows of this list carry their node themselves, not in the tag; a row of another kind gives
  // null.
  auto* r = static_cast<CListContainerNodeUI*>(row->GetInterface("ListContainerNodeUI"));
  return r ? r->GetNode() : nullptr;
}

CListExUI::Node* CDiskListUI::AddNode(Node* parent) {
  if (!parent) parent = m_pRoot;
  auto* node = new Node;
  node->level = parent->level + 1;
  node->expanded = node->level == 0;
  node->parent = parent;
  // The row goes in before the parent adopts the node, so that the index does not count the new
  // node. The visibility test further down needs just the parent link set above.
  int index = InsertContainerRow(ChildInsertIndex(parent), 30);
  if (index < 0) {
    delete node;
    return nullptr;
  }
  auto* row = static_cast<CListContainerNodeUI*>(GetItemAt(index)->GetInterface("ListContainerNodeUI"));
  node->containerRow = row;
  // Links both directions, so that removing by row finds the node and removing by node finds the
  // row.
  if (row) row->SetNode(node);
  if (parent != m_pRoot && row && !IsParentShowing(node)) row->SetInternVisible(false);
  parent->AddChild(node);
  return node;
}

// Nodes of this list have container rows only: the base's steps for a label
// row (its markup) find none, and the row removed is the container row.
bool CDiskListUI::RemoveNode(Node* node, bool removeRow) { return CListExUI::RemoveNode(node, removeRow); }

void CDiskListUI::SetChildVisible(Node* node, bool visible) { CListExUI::SetChildVisible(node, visible); }

int CDiskListUI::InsertContainerRow(int index, int height) { return CListExUI::InsertContainerRow(index, height); }

// Both removals end in RemoveNode when the row has a node, so its descendants go too.
bool CDiskListUI::Remove(CControlUI* control) { return RemoveRowOrNode(control); }
bool CDiskListUI::RemoveAt(int index) { return RemoveRowOrNode(GetItemAt(index)); }
