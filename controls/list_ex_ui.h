#pragma once
// Tree lists: a tree of nodes mirrored by list rows in pre-order (each node's
// subtree follows its row), collapsing hides a subtree's rows, and the wheel
// scrolls smoothly, slowing down to rest.
#include <string>
#include <vector>

#include "kit/list_container_element_ui.h"
#include "kit/list_header_item_ui.h"
#include "kit/list_label_element_ui.h"
#include "kit/list_ui.h"

class CListContainerNodeUI;

class CListExUI : public CListUI {
 public:
  class Node {
   public:
    virtual ~Node();
    // Children are owned; destroying a node never touches the rows.
    std::vector<Node*> children;
    Node* parent = nullptr;
    int level = -1;
    bool expanded = true;
    std::string text;
    CListLabelElementUI* labelRow = nullptr;
    CListContainerNodeUI* containerRow = nullptr;

    void AddChild(Node* child);
    void RemoveChild(Node* child);
    int GetChildCount() const { return static_cast<int>(children.size()); }
    Node* GetChild(int index) const;
    bool HasChildren() const { return !children.empty(); }
    Node* GetLastDescendant();
    // The row that stands for the node: the label row, else the container row.
    CControlUI* Row() const;
  };

  CListExUI();
  ~CListExUI() override;

  Node* GetRoot() const { return m_pRoot; }

  virtual Node* AddNode(const std::string& caption, Node* parent = nullptr, const char* rowName = nullptr);
  virtual bool RemoveNode(Node* node, bool removeRow);
  virtual void SetChildVisible(Node* node, bool visible);
  virtual bool AddHeaderItem(int index, CListHeaderItemUI* item);
  virtual bool InsertColumn(int index, const std::string& caption, unsigned textStyle, int width);
  virtual int InsertElement(int index, int height, CControlUI* row);
  virtual int InsertContainerRow(int index, int height);
  virtual bool SetItemControl(int row, int column, CControlUI* control);
  virtual bool SetItemText(int row, int column, const std::string& text, const char* labelName = nullptr);

  CControlUI* GetSubItem(int row, int column) const;

  // The list's own flags only: rows keep the visibility their tree gives them.
  void SetVisible(bool visible = true) override;
  void SetInternVisible(bool visible = true) override;
  void DoEvent(TEventUI& event) override;

  bool Add(CControlUI* control) override;
  bool AddAt(CControlUI* control, int index) override;
  bool Remove(CControlUI* control) override;
  bool RemoveAt(int index) override;
  void RemoveAll() override;

  // Where a new child of parent goes among the rows.
  int ChildInsertIndex(Node* parent) const;
  // The kit markup text of a label row for its node's level and state.
  static std::string LabelRowText(const Node* node);
  // The speed curve of the wheel animation: 1 at its start, 0 at its end.
  static double Ease(double x);

  int GetScrollDelta() const { return m_nDelta; }
  unsigned GetScrollStepsTotal() const { return m_uStepsTotal; }
  unsigned GetScrollStepsLeft() const { return m_uStepsLeft; }

  static constexpr unsigned kScrollTimerId = 10;

 protected:
  // The row class this list mirrors nodes with, and the node of such a row.
  virtual const char* NodeRowClass() const { return "ListLabelElementUI"; }
  virtual Node* NodeOfRow(CControlUI* row) const;
  virtual CListContainerElementUI* MakeContainerRow() const { return new CListContainerElementUI; }
  // Gives the rows between node's first child and its last descendant the
  // visibility their parents call for.
  void ApplyChildVisibility(Node* node);
  bool RemoveRowOrNode(CControlUI* row);
  bool IsParentShowing(const Node* node) const;

  Node* m_pRoot;

 private:
  void StopScroll();

  int m_nDelta = 0;
  unsigned m_uStepsTotal = 0;
  unsigned m_uStepsLeft = 0;
};

// The node a row stands for, kept beside the row so its tag stays free.
class CListItemNodeUI {
 public:
  CListExUI::Node* GetNode() const { return m_pNode; }
  void SetNode(CListExUI::Node* node) { m_pNode = node; }

 private:
  CListExUI::Node* m_pNode = nullptr;
};

class CListContainerNodeUI : public CListContainerElementUI, public CListItemNodeUI {
 public:
  const char* GetClass() const override { return "ListContainerNodeUI"; }
  void* GetInterface(const std::string& name) override;
};

// The scan page's disk list: container rows, one cell per column.
class CDiskListUI : public CListExUI {
 public:
  ~CDiskListUI() override;
  const char* GetClass() const override { return "DiskListUI"; }
  void* GetInterface(const std::string& name) override;

  Node* AddNode(Node* parent = nullptr);
  using CListExUI::AddNode;
  bool RemoveNode(Node* node, bool removeRow) override;
  void SetChildVisible(Node* node, bool visible) override;
  int InsertContainerRow(int index, int height) override;
  bool Remove(CControlUI* control) override;
  bool RemoveAt(int index) override;

 protected:
  const char* NodeRowClass() const override { return "ListContainerNodeUI"; }
  Node* NodeOfRow(CControlUI* row) const override;
  CListContainerElementUI* MakeContainerRow() const override { return new CListContainerNodeUI; }
};
