// Tree lists: rows mirror the tree, collapsing hides subtrees, the wheel
// animates on the driven clock.
#include <gtest/gtest.h>

#include "controls/list_ex_ui.h"
#include "controls_harness.h"
#include "kit/label_ui.h"
#include "kit/markup.h"

namespace {

using ctltest::ProgramWindow;
using kittest::Harness;
using Node = CListExUI::Node;

// The rows' nodes in row order, as their captions (label rows) or a name.
std::vector<Node*> RowNodes(CListExUI* list, bool container) {
  std::vector<Node*> out;
  for (int i = 0; i < list->GetCount(); ++i) {
    CControlUI* r = list->GetItemAt(i);
    // Container rows keep their node beside the row and leave the tag to the caller, while label
    // rows carry the node pointer in the tag. The flag has to match the kind of rows in the list,
    // or the wrong thing is cast to a Node.
    if (container) out.push_back(static_cast<CListContainerNodeUI*>(r->GetInterface("ListContainerNodeUI"))->GetNode());
    else out.push_back(reinterpret_cast<Node*>(r->GetTag()));
  }
  return out;
}

std::vector<bool> Shown(CListExUI* list) {
  std::vector<bool> out;
  // Collapsed rows stay in the list and are only hidden, so a position in the result is always the
  // row index.
  for (int i = 0; i < list->GetCount(); ++i) out.push_back(list->GetItemAt(i)->IsVisible());
  return out;
}

// Three header items make cells 0 to 2 valid. The 25 px header leaves 275 of the 300 px window for
// rows, which the wheel tests build on.
constexpr const char* kDiskLayout = R"(<Window size="400,300"><VerticalLayout>
  <DiskList name="disks" itemshowhtml="true"><ListHeader height="25">
    <ListHeaderItem text="Name" width="200"/><ListHeaderItem text="Type" width="100"/><ListHeaderItem text="Size"/>
  </ListHeader></DiskList></VerticalLayout></Window>)";

TEST(TreeList, RowsFollowTheTreeInPreOrder) {
  Harness h;
  ProgramWindow w(kDiskLayout);
  HWND hwnd = w.Open(400, 300);
  auto* list = w.As<CDiskListUI>("disks");
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list->GetClass(), "DiskListUI");
  Node* a = list->AddNode();
  Node* b = list->AddNode();
  Node* a1 = list->AddNode(a);
  Node* a2 = list->AddNode(a);
  Node* a1x = list->AddNode(a1);
  Node* b1 = list->AddNode(b);
  // The nodes are added in a different order than shown, so each insertion has to find the end of
  // its parent's subtree: b starts as row 1 and is pushed to row 4 by a1, a2 and a1x.
  EXPECT_EQ(RowNodes(list, true), (std::vector<Node*>{a, a1, a1x, a2, b, b1}));
  EXPECT_EQ(a->level, 0);
  EXPECT_EQ(a1x->level, 2);
  // Top-level nodes start expanded and deeper ones collapsed, which decides what is visible before
  // any call to SetChildVisible.
  EXPECT_TRUE(a->expanded);
  EXPECT_FALSE(a1->expanded);
  // The tag stays the caller's; the node lives beside the row.
  EXPECT_EQ(a1->containerRow->GetTag(), 0u);
  EXPECT_EQ(a1->containerRow->GetNode(), a1);
  // One cell per column; text goes into a cell.
  EXPECT_TRUE(list->SetItemText(0, 2, "8 GB", "size0"));
  // Column 3 is one past the last column and row 99 does not exist; both are refused without
  // making a cell.
  EXPECT_FALSE(list->SetItemText(0, 3, "none"));
  EXPECT_FALSE(list->SetItemText(99, 0, "none"));
  // The last argument of SetItemText names the label, which is how the window can find it here.
  auto* size = static_cast<CLabelUI*>(w.Find("size0"));
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(size->GetText(), "8 GB");
  EXPECT_EQ(size->GetParent(), list->GetSubItem(0, 2));
  ::DestroyWindow(hwnd);
}

TEST(TreeList, CollapsingHidesTheSubtreeAndExpandingRestoresDeeperState) {
  Harness h;
  ProgramWindow w(kDiskLayout);
  HWND hwnd = w.Open(400, 300);
  auto* list = w.As<CDiskListUI>("disks");
  Node* a = list->AddNode();
  Node* a1 = list->AddNode(a);
  Node* a1x = list->AddNode(a1);  // a1 starts collapsed: hidden
  Node* a2 = list->AddNode(a);
  (void)a2;
  EXPECT_EQ(Shown(list), (std::vector<bool>{true, true, false, true}));
  list->SetChildVisible(a1, true);
  EXPECT_EQ(Shown(list), (std::vector<bool>{true, true, true, true}));
  // Collapsing a hides all its descendants, but a1 keeps its own expanded flag. Whether a row
  // shows depends on all of its ancestors, not just its parent.
  list->SetChildVisible(a, false);
  EXPECT_EQ(Shown(list), (std::vector<bool>{true, false, false, false}));
  // Collapse a1 while hidden, then re-open a: a1x stays hidden under a1.
  list->SetChildVisible(a1, false);
  list->SetChildVisible(a, true);
  EXPECT_EQ(Shown(list), (std::vector<bool>{true, true, false, true}));
  // Hiding and showing the list itself leaves the rows' own state alone.
  list->SetVisible(false);
  // The rows' visibility has to come from the tree again here; simply showing each child would
  // bring a1x back under the collapsed a1.
  list->SetVisible(true);
  EXPECT_EQ(Shown(list), (std::vector<bool>{true, true, false, true}));
  // Hidden rows take no room.
  PumpPendingMessages();
  EXPECT_EQ(a1x->containerRow->GetHeight(), 0);
  // Row 3 starts where row 1 ends, so the hidden row 2 between them leaves no gap. The positions
  // are current only after the pending messages have run the layout.
  EXPECT_EQ(list->GetItemAt(3)->GetPos().top, list->GetItemAt(1)->GetPos().bottom);
  ::DestroyWindow(hwnd);
}

TEST(TreeList, RemovingARowRemovesItsSubtreeAndClearsTheSelection) {
  Harness h;
  ProgramWindow w(kDiskLayout);
  HWND hwnd = w.Open(400, 300);
  auto* list = w.As<CDiskListUI>("disks");
  Node* a = list->AddNode();
  Node* a1 = list->AddNode(a);
  list->AddNode(a1);
  Node* b = list->AddNode();
  list->SetChildVisible(a1, true);
  // Row 3 is b, after a, a1 and the child of a1. Removing a takes three rows and moves b to row 0;
  // the selection is cleared even though b itself survives.
  list->SelectItem(3);
  EXPECT_TRUE(list->Remove(a->containerRow));
  EXPECT_EQ(RowNodes(list, true), (std::vector<Node*>{b}));
  EXPECT_EQ(list->GetCurSel(), -1);
  EXPECT_EQ(list->GetRoot()->GetChildCount(), 1);
  // A row that is not one of the tree's is refused; null is refused.
  auto* stranger = new CListLabelElementUI;
  // The plain Add takes a row that has no node, while Remove works through the tree and refuses
  // it. The row therefore stays in the list for the rest of the test.
  EXPECT_TRUE(list->Add(stranger));
  EXPECT_FALSE(list->Remove(stranger));
  EXPECT_FALSE(list->Add(nullptr));
  // Removing the children only keeps the node and its row.
  list->AddNode(b);
  EXPECT_TRUE(list->RemoveNode(b, false));
  // The two rows left are that of b and the stranger.
  EXPECT_EQ(list->GetCount(), 2);
  EXPECT_FALSE(b->HasChildren());
  EXPECT_FALSE(list->RemoveNode(list->GetRoot(), true));
  EXPECT_FALSE(list->RemoveNode(nullptr, true));
  list->RemoveAll();
  EXPECT_EQ(list->GetCount(), 0);
  EXPECT_EQ(list->GetRoot()->GetChildCount(), 0);
  // RemoveAll empties the root but keeps it usable. Its level is -1 so that its children come out
  // at level 0.
  EXPECT_EQ(list->GetRoot()->level, -1);
  ::DestroyWindow(hwnd);
}

TEST(TreeList, LabelRowsCarryIndentAndExpanderMarkup) {
  Harness h;
  // CListExUI is a base that layouts never name; it is used here directly.
  ProgramWindow w(R"(<Window size="300,300"><VerticalLayout name="box"/></Window>)");
  HWND hwnd = w.Open(300, 300);
  auto* list = new CListExUI;
  static_cast<CContainerUI*>(w.Find("box"))->Add(list);
  // The third argument names the row for Find; a null parent puts the node at the top level.
  Node* n0 = list->AddNode("Disk", nullptr, "row0");
  Node* n1 = list->AddNode("Part", n0);
  Node* n2 = list->AddNode("Folder", n1);
  Node* n3 = list->AddNode("Deep", n2);
  // A caption read from a disk that looks like markup stays text.
  Node* n4 = list->AddNode("{c #FFFF0000}<i x.png>", nullptr);
  struct Case {
    Node* node;
    const char* text;
  } cases[] = {
      {n0, "<x 6><a><i expand_flag.png 2 1></a>Disk"},
      {n1, "<x 6><x 18><a><i expand_flag.png 2 0></a>Part"},
      {n2, "<x 6><x 18><x 18><a><i expand_flag.png 2 0></a>Folder"},
      {n3, "<x 6><x 18><x 18><x 18>Deep"},
      {n4, "<x 6><a><i expand_flag.png 2 1></a>{{c #FFFF0000}<<i x.png>"},
  };
  // A caption starts with a 6 px space and gets 18 px more per level. The last number of the image
  // tag is 1 for expanded and 0 for collapsed. Having children does not decide the expander: n4
  // has none and shows one, while n3 at level 3 goes without. In the text, opening braces and
  // angle brackets are doubled so they are not read as tags.
  for (const Case& c : cases) EXPECT_EQ(c.node->labelRow->GetText(), c.text) << c.node->text;
  EXPECT_EQ(w.Find("row0"), n0->labelRow);
  EXPECT_EQ(kit::MarkupPlainText(n4->labelRow->GetText()), n4->text);
  EXPECT_EQ(Shown(list), (std::vector<bool>{true, true, false, false, true}));
  list->SetChildVisible(n1, true);
  EXPECT_EQ(n1->labelRow->GetText(), "<x 6><x 18><a><i expand_flag.png 2 1></a>Part");
  // n3 stays hidden because n2, now visible, is still collapsed.
  EXPECT_EQ(Shown(list), (std::vector<bool>{true, true, true, false, true}));
  EXPECT_TRUE(list->RemoveAt(1));
  // Removing n1 takes n2 and n3 with it, leaving n0 and n4.
  EXPECT_EQ(list->GetCount(), 2);
  ::DestroyWindow(hwnd);
}

class WheelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    w = std::make_unique<ProgramWindow>(kDiskLayout);
    hwnd = w->Open(400, 300);
    list = w->As<CDiskListUI>("disks");
    for (int i = 0; i < 60; ++i) list->AddNode();  // 60 x 30 px under a 275 px view
    PumpPendingMessages();
  }
  void TearDown() override { ::DestroyWindow(hwnd); }
  void Wheel(bool up) {
    kit::HeadlessBackend::Wheel(hwnd, 200, 150, up ? 1 : -1);
    PumpPendingMessages();
  }
  // Runs the animation one 50 ms step.
  void Step() {
    // Time moves only when the clock is advanced, and the animation step then runs from the
    // message pump, so both lines are needed for one step.
    h.clock.Advance(50);
    PumpPendingMessages();
  }
  int Pos() { return list->GetScrollPos().cy; }
  // Declared before w so that it is constructed first and destroyed last, and the window object
  // never outlives the harness.
  Harness h;
  std::unique_ptr<ProgramWindow> w;
  HWND hwnd = 0;
  CDiskListUI* list = nullptr;
};

TEST_F(WheelTest, OneNotchRunsTwelveSlowingStepsOfSpeedTen) {
  Wheel(false);
  EXPECT_EQ(list->GetScrollDelta(), -10);
  EXPECT_EQ(list->GetScrollStepsTotal(), 12u);
  std::vector<int> moves;
  int before = Pos();
  // Two steps more than the animation has, to show that it stops moving after the twelfth.
  for (int i = 0; i < 14; ++i) {
    Step();
    moves.push_back(Pos() - before);
    before = Pos();
  }
  // Each step moves Ease(left / 12) x 10 pixels, truncated.
  std::vector<int> expected;
  // left is what remains after the step, from 11 down to 0. Ease(0.75) = 0.875 makes left = 9 move
  // 8 px, and Ease(0.25) = 0.125 makes left = 3 move 1 px; the last step moves nothing.
  for (int left = 11; left >= 0; --left) expected.push_back(static_cast<int>(CListExUI::Ease(left / 12.0) * 10));
  expected.push_back(0);
  expected.push_back(0);
  EXPECT_EQ(moves, expected);
  EXPECT_EQ(list->GetScrollStepsLeft(), 0u);
  EXPECT_EQ(list->GetScrollDelta(), 0);
}

TEST_F(WheelTest, NotchesAddUpToAtMostAHundredAndReverseWithSixteen) {
  Wheel(false);
  Step();
  Step();
  // After two steps 10 of 12 are left. A new notch in the same direction adds 10 to the eased
  // speed of that moment, not to the original one.
  int current = static_cast<int>(CListExUI::Ease(10 / 12.0) * -10);
  Wheel(false);
  EXPECT_EQ(list->GetScrollDelta(), current - 10);
  // The clock stands still here, so no step slows the speed and each notch adds its full 10 until
  // the limit of 100 holds. The step count grows along with it, from 12 to 40.
  for (int i = 0; i < 20; ++i) Wheel(false);
  EXPECT_EQ(list->GetScrollDelta(), -100);
  EXPECT_EQ(list->GetScrollStepsTotal(), 40u);
  Wheel(true);  // the running speed is -100 at full ease: -100 + 16
  EXPECT_EQ(list->GetScrollDelta(), -84);
}

TEST_F(WheelTest, StopsAtTheEndsWithoutOvershoot) {
  for (int i = 0; i < 12; ++i) Wheel(false);
  // A full run takes 40 steps, so the bound of 60 is never reached in normal use; it turns an
  // animation that does not end into a failure instead of a hang.
  for (int i = 0; i < 60 && list->GetScrollStepsTotal() > 0; ++i) Step();
  EXPECT_EQ(list->GetScrollStepsTotal(), 0u);
  EXPECT_EQ(Pos(), list->GetScrollRange().cy);
  // Without this the check above would also pass if there were nothing to scroll.
  EXPECT_GT(Pos(), 0);
  for (int i = 0; i < 12; ++i) Wheel(true);
  for (int i = 0; i < 60 && list->GetScrollStepsTotal() > 0; ++i) Step();
  EXPECT_EQ(Pos(), 0);
  EXPECT_EQ(list->GetScrollDelta(), 0);
}

TEST(TreeList, EaseRunsFromOneDownToZero) {
  struct Case {
    double x, y;
  } cases[] = {{0, 0}, {0.25, 0.125}, {0.5, 0.5}, {0.75, 0.875}, {1, 1}};
  // The argument is the share of steps left, so the speed falls from 1 to 0 as it shrinks. The
  // values mirror around the middle: 0.125 at a quarter and 0.875 at three quarters add up to 1.
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(CListExUI::Ease(c.x), c.y) << c.x;
}

}  // namespace
