#pragma once
// The results page's file-type tree: ticking a node ticks its subtree, and
// every ancestor shows whether all, some or none of its subtree is ticked
// (a partly ticked box is selected with the half look).
#include "kit/tree_node_ui.h"
#include "kit/tree_view_ui.h"

class CFileTreeUI : public CTreeViewUI {
 public:
  const char* GetClass() const override { return "FileTreeUI"; }
  void* GetInterface(const std::string& name) override;

  bool OnCheckBoxChanged(CTreeNodeUI* node, bool checked) override;
  bool OnFolderChanged(CTreeNodeUI* node, bool expanded) override;
  bool OnDBClickItem(CTreeNodeUI* node) override;
  virtual bool SetSubtreeCheck(bool checked, CTreeNodeUI* node);
  virtual void SetSubtreeExpanded(bool expanded, CTreeNodeUI* node);

  void UpdateParentCheck(CTreeNodeUI* node);

  static bool IsFullyTicked(CTreeNodeUI* node);
  static bool IsPartlyTicked(CTreeNodeUI* node);
};
