// The hover button, the page bar and the file-type tree driven by input.
#include <gtest/gtest.h>

#include <algorithm>

#include "controls/button_ex_ui.h"
#include "controls/file_tree_ui.h"
#include "controls/pagination_ui.h"
#include "controls_harness.h"

namespace {

using ctltest::ProgramWindow;
using kittest::Click;
using kittest::Harness;
using Notes = std::vector<std::string>;

TEST(HoverButton, EnterAndLeaveSendOnhotAndOffhotOnlyWhenEnabled) {
  Harness h;
  ProgramWindow w(R"(<Window size="300,100"><HorizontalLayout>
      <ButtonEx name="on" width="100"/><ButtonEx name="off" width="100" enabled="false"/><Control/>
      </HorizontalLayout></Window>)");
  HWND hwnd = w.Open(300, 100);
  auto* on = w.As<CButtonExUI>("on");
  auto* off = w.As<CButtonExUI>("off");
  ASSERT_NE(on, nullptr);
  EXPECT_STREQ(on->GetClass(), "ButtonExUI");
  EXPECT_EQ(on->GetInterface("ButtonEx"), on);
  // Take empties the record, so the lists checked below hold only what the mouse causes.
  w.Take();
  // Across the enabled one, over the disabled one and out at the right.
  for (int x : {10, 40, 90, 150, 190, 250}) {
    // Each move is handled in full before the hot state is checked.
    kit::HeadlessBackend::MouseMove(hwnd, x, 50);
    PumpPendingMessages();
    if (x < 100) {
      EXPECT_TRUE(on->IsHotState());
    }
    EXPECT_FALSE(off->IsHotState());
  }
  EXPECT_FALSE(on->IsHotState());
  // Three moves inside the enabled button give one onhot, and the step from 90 to 150 gives the
  // offhot. The disabled button adds nothing.
  EXPECT_EQ(w.Take(), (Notes{"onhot:on", "offhot:on"}));
  Click(hwnd, on);
  // The pointer had left the button, so the click first makes it hot again; focus follows, and the
  // click comes last.
  EXPECT_EQ(w.Take(), (Notes{"onhot:on", "setfocus:on", "click:on"}));
  ::DestroyWindow(hwnd);
}

class PageBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    w = std::make_unique<ProgramWindow>(
        R"(<Window size="700,40"><VerticalLayout><Pagination name="bar" height="26"/><Control/></VerticalLayout></Window>)");
    hwnd = w->Open(700, 40);
    bar = w->As<CPaginationUI>("bar");
  }
  void TearDown() override { ::DestroyWindow(hwnd); }
  // What the bar shows, left to right: page numbers and "..." gaps.
  std::string Shown() {
    std::string out;
    auto add = [&](const std::string& s) { out += (out.empty() ? "" : " ") + s; };
    const auto& pages = bar->GetPageButtons();
    for (std::size_t i = 0; i < pages.size(); ++i) {
      // The eleven buttons are two for the first pages, seven for the middle and two for the last
      // pages. The first gap therefore stands before index 2 and the second before index 9.
      if (i == 2 && bar->GetFirstGap()->IsVisible()) add("...");
      if (i == 9 && bar->GetSecondGap()->IsVisible()) add("...");
      if (pages[i]->IsVisible()) add(pages[i]->GetText());
    }
    return out;
  }
  // Declared before w, so the harness exists before SetUp makes the window and outlives it.
  Harness h;
  std::unique_ptr<ProgramWindow> w;
  HWND hwnd = 0;
  CPaginationUI* bar = nullptr;
};

TEST_F(PageBarTest, PagesAndGapsForTheCurrentPage) {
  ASSERT_NE(bar, nullptr);
  EXPECT_STREQ(bar->GetClass(), "PaginationUI");
  EXPECT_EQ(bar->GetCurrentPage(), 0);
  EXPECT_EQ(w->PaintManager().GetOptionGroup("PAGINATION")->size(), 11u);
  // The seven middle buttons start at current - 3, held between 3 and count - 8. With 20 pages,
  // page 6 gives 3 to 9, page 10 gives 7 to 13, and page 15 gives 12 to 18. The first gap shows
  // when the start is above 3, the second when it is below count - 8. With 11 pages both limits
  // are 3, so there is no gap.
  struct Case {
    int count, current;
    const char* shown;
    bool prev, next;
  } cases[] = {
      {20, 1, "1 2 3 4 5 6 7 8 9 ... 19 20", false, true},
      {20, 6, "1 2 3 4 5 6 7 8 9 ... 19 20", true, true},
      {20, 7, "1 2 ... 4 5 6 7 8 9 10 ... 19 20", true, true},
      {20, 10, "1 2 ... 7 8 9 10 11 12 13 ... 19 20", true, true},
      {20, 14, "1 2 ... 11 12 13 14 15 16 17 ... 19 20", true, true},
      {20, 15, "1 2 ... 12 13 14 15 16 17 18 19 20", true, true},
      {20, 20, "1 2 ... 12 13 14 15 16 17 18 19 20", true, false},
      {11, 5, "1 2 3 4 5 6 7 8 9 10 11", true, true},
      {3, 1, "1 2 3", false, true},
  };
  // One bar goes through all cases, so the short counts at the end also check that buttons and
  // gaps shown earlier are hidden again.
  for (const Case& c : cases) {
    bar->SetPageCount(c.count);
    bar->SetCurrentPage(c.current);
    EXPECT_TRUE(bar->Refresh());
    EXPECT_EQ(Shown(), c.shown) << c.count << "/" << c.current;
    EXPECT_EQ(bar->GetPrevButton()->IsEnabled(), c.prev) << c.count << "/" << c.current;
    EXPECT_EQ(bar->GetNextButton()->IsEnabled(), c.next) << c.count << "/" << c.current;
  }
  // Page 4 lies beyond the 3 pages, which Refresh reports by returning false.
  bar->SetCurrentPage(4);
  bar->SetPageCount(3);
  EXPECT_FALSE(bar->Refresh());
}

TEST_F(PageBarTest, EachClickTurnsOnePageAndOtherNotificationsTurnNone) {
  bar->SetPageCount(20);
  bar->SetCurrentPage(10);
  bar->Refresh();
  PumpPendingMessages();
  // Empties the record so that the count below belongs to this one click.
  w->Take();
  // A press gives the button focus ("setfocus") before its click; only the click counts.
  Click(hwnd, bar->GetPrevButton());
  EXPECT_EQ(bar->GetCurrentPage(), 9);
  Notes notes = w->Take();
  EXPECT_EQ(std::count(notes.begin(), notes.end(), "updatepage:bar"), 1);
  Click(hwnd, bar->GetNextButton());
  Click(hwnd, bar->GetNextButton());
  EXPECT_EQ(bar->GetCurrentPage(), 11);
  // The page button showing 13 takes the bar there.
  COptionUI* thirteen = nullptr;
  // Buttons change their numbers with the current page, so the button is found by its text. At
  // page 11 the middle runs from 8 to 14, which includes 13.
  for (COptionUI* o : bar->GetPageButtons())
    if (o->GetText() == "13") thirteen = o;
  ASSERT_NE(thirteen, nullptr);
  w->Take();
  Click(hwnd, thirteen);
  EXPECT_EQ(bar->GetCurrentPage(), 13);
  EXPECT_EQ(Shown(), "1 2 ... 10 11 12 13 14 15 16 ... 19 20");
  notes = w->Take();
  EXPECT_EQ(std::count(notes.begin(), notes.end(), "updatepage:bar"), 1);
  // Notifications other than clicks leave the page alone.
  for (const char* type : {"setfocus", "killfocus", "selectchanged", "mouseenter"})
    w->PaintManager().SendNotify(bar->GetPrevButton(), type);
  EXPECT_EQ(bar->GetCurrentPage(), 13);
  // Prev stops at the first page.
  bar->SetCurrentPage(1);
  bar->Refresh();
  // Refresh has disabled the button on page 1. It is enabled again and sent a click directly, so
  // it is the bar's own lower limit that is tested and not the disabled state.
  bar->GetPrevButton()->SetEnabled(true);
  w->PaintManager().SendNotify(bar->GetPrevButton(), "click");
  EXPECT_EQ(bar->GetCurrentPage(), 1);
}

// A tree of three levels: Photo with jpg (a, b) and png; Video with avi.
class FileTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    w = std::make_unique<ProgramWindow>(R"(<Window size="240,300"><VerticalLayout>
      <FileTree name="tree" visiblecheckbtn="true">
        <TreeNode name="photo" text="Photo" expand="true">
          <TreeNode name="jpg" text="jpg" expand="true"><TreeNode name="a" text="a.jpg"/><TreeNode name="b" text="b.jpg"/></TreeNode>
          <TreeNode name="png" text="png"/>
        </TreeNode>
        <TreeNode name="video" text="Video" expand="true"><TreeNode name="avi" text="avi"/></TreeNode>
      </FileTree></VerticalLayout></Window>)");
    hwnd = w->Open(240, 300);
    tree = w->As<CFileTreeUI>("tree");
    // Drops what opening the window sent, so tests count only their own notifications.
    w->Take();
  }
  void TearDown() override { ::DestroyWindow(hwnd); }
  CTreeNodeUI* N(const char* name) { return w->As<CTreeNodeUI>(name); }
  // "x" ticked, "-" partly ticked, "." clear, for photo jpg a b png video avi.
  std::string States() {
    // One character per node in the loop's order: "--.xx.." means photo and jpg partly ticked, a
    // clear, b and png ticked, video and avi clear.
    std::string s;
    for (const char* n : {"photo", "jpg", "a", "b", "png", "video", "avi"}) {
      CTreeNodeUI* node = N(n);
      // Partly ticked is asked first, so it would win if both answers were true.
      s += CFileTreeUI::IsPartlyTicked(node) ? '-' : CFileTreeUI::IsFullyTicked(node) ? 'x' : '.';
    }
    return s;
  }
  void ClickBox(const char* name) {
    // Handles waiting messages first, so the click meets the tree as the last step left it.
    PumpPendingMessages();
    Click(hwnd, N(name)->GetCheckBox());
  }
  Harness h;
  std::unique_ptr<ProgramWindow> w;
  HWND hwnd = 0;
  CFileTreeUI* tree = nullptr;
};

TEST_F(FileTreeTest, TicksCarryDownAndPartialStatesUp) {
  ASSERT_NE(tree, nullptr);
  EXPECT_STREQ(tree->GetClass(), "FileTreeUI");
  ClickBox("photo");
  EXPECT_EQ(States(), "xxxxx..");
  Notes notes = w->Take();
  // Five boxes change but one notification is sent. The box has no name, so nothing follows the
  // colon.
  EXPECT_EQ(std::count(notes.begin(), notes.end(), "checkboxselectchanged:"), 1);
  ClickBox("a");  // clear one leaf: jpg and photo partly ticked
  EXPECT_EQ(States(), "--.xx..");
  ClickBox("png");
  EXPECT_EQ(States(), "--.x...");
  ClickBox("b");  // the last ticked leaf: everything above clears
  EXPECT_EQ(States(), ".......");
  // avi is the only child of Video, so ticking it makes Video fully ticked and not partly.
  ClickBox("avi");
  EXPECT_EQ(States(), ".....xx");
  // A partly ticked box clicked clears its subtree.
  ClickBox("a");
  ClickBox("jpg");
  EXPECT_EQ(States(), ".....xx");
}

// A partly ticked child is enough to make its parent partly ticked: after the click on a, neither
// jpg nor png is fully ticked, yet Photo shows "-".
TEST_F(FileTreeTest, AParentOfOnlyPartlyTickedChildrenIsPartlyTicked) {
  ClickBox("a");
  EXPECT_EQ(States(), "--x....");
  ClickBox("png");
  EXPECT_EQ(States(), "--x.x..");
  // The notification comes from the clicked box itself, once.
  Notes fromBox;
  N("b")->GetCheckBox()->OnNotify.push_back([&](TNotifyUI& m) {
    // The click on b also completes jpg and Photo. The sender is compared so that only what b's
    // own box sends is counted.
    if (m.sType == "checkboxselectchanged" && m.pSender == N("b")->GetCheckBox()) fromBox.push_back(m.sType);
    return false;
  });
  ClickBox("b");
  EXPECT_EQ(States(), "xxxxx..");
  EXPECT_EQ(fromBox, Notes{"checkboxselectchanged"});
}

TEST_F(FileTreeTest, DoubleClickTogglesAndExpandingKeepsCollapsedGrandchildren) {
  auto shown = [&] {
    std::string s;
    for (const char* n : {"photo", "jpg", "a", "b", "png"}) s += N(n)->IsVisible() ? '1' : '0';
    return s;
  };
  EXPECT_EQ(shown(), "11111");
  PumpPendingMessages();
  // Photo is the top row and stays in place when the rows below it hide, so the same point serves
  // for both double clicks.
  POINT p = kittest::Center(N("photo")->GetItemButton());
  kit::HeadlessBackend::DoubleClick(hwnd, p.x, p.y);
  PumpPendingMessages();
  EXPECT_EQ(shown(), "10000");
  EXPECT_FALSE(N("photo")->IsExpanded());
  // Collapse jpg while hidden, then open photo: a and b stay hidden.
  N("jpg")->GetFolderButton()->Selected(false, true);
  kit::HeadlessBackend::DoubleClick(hwnd, p.x, p.y);
  PumpPendingMessages();
  // Photo shows its direct children again, but jpg keeps its own collapsed state and so a and b
  // stay hidden.
  EXPECT_EQ(shown(), "11001");
  Click(hwnd, N("jpg")->GetFolderButton());
  EXPECT_EQ(shown(), "11111");
}

}  // namespace

namespace {

// A null class means that the factory must return null for the tag. That holds for the empty tag
// and also for ListEx, although a CListExUI class exists.
TEST(ProgramControls, LayoutTagsMakeTheirControlsAndOthersAreLeftToTheKit) {
  struct Case {
    const char* tag;
    const char* cls;
  } cases[] = {{"DiskList", "DiskListUI"},   {"FileTree", "FileTreeUI"}, {"ButtonEx", "ButtonExUI"},
               {"Pagination", "PaginationUI"}, {"Button", nullptr},      {"List", nullptr},
               {"ListEx", nullptr},            {"", nullptr}};
  for (const Case& c : cases) {
    // The factory hands over a raw pointer; the unique_ptr deletes the control at the end of each
    // round.
    std::unique_ptr<CControlUI> made(CreateProgramControl(c.tag));
    if (!c.cls) {
      EXPECT_EQ(made, nullptr) << c.tag;
      continue;
    }
    ASSERT_NE(made, nullptr) << c.tag;
    EXPECT_STREQ(made->GetClass(), c.cls);
  }
}

}  // namespace
