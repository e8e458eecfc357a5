// Layout geometry: the box arithmetic alone, then whole layouts from XML.
#include <gtest/gtest.h>

#include "kit/box_layout.h"
#include "kit/container_ui.h"
#include "kit/dialog_builder.h"
#include "kit/label_ui.h"
#include "kit/tab_layout_ui.h"
#include "kit_harness.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using kit::BoxItem;
using kit::Rect;

// Runs ArrangeBox on a 100 pixel tall box and checks each item's top and bottom. Fixed items take
// their size first and flexible ones split the rest: three flexible items get 33, 33 and 34. A
// share below an item's minimum is replaced by that minimum and the rest is split again, so with a
// minimum of 80 the other item gets 20 instead of 50.
TEST(KitBoxLayout, FixedFirstThenSharedWithMinimumsAndHiddenItems) {
  struct Case {
    const char* what;
    std::vector<BoxItem> items;
    int gap;
    std::vector<std::pair<int, int>> spans;  // top, bottom of each item
  };
  BoxItem fixed30;
  fixed30.fixedMain = 30;
  BoxItem flex;
  BoxItem flexMin80;
  flexMin80.minMain = 80;
  BoxItem hidden;
  hidden.visible = false;
  hidden.fixedMain = 50;
  BoxItem padded;
  padded.fixedMain = 20;
  padded.padding = Rect{0, 5, 0, 5};
  // In the padded case the 20 pixel item sits at 5 to 25, and its 5 pixels above and below still
  // use up space, so the flexible item starts at 30. In the gap case the second item starts at 30
  // + 10 = 40, with no gap before the first.
  const Case cases[] = {
      {"fixed then flexible", {fixed30, flex}, 0, {{0, 30}, {30, 100}}},
      {"two flexible share, the last takes the odd pixel", {flex, flex, flex}, 0, {{0, 33}, {33, 66}, {66, 100}}},
      {"a minimum leaves the sharing", {flex, flexMin80}, 0, {{0, 20}, {20, 100}}},
      {"hidden items take nothing", {fixed30, hidden, flex}, 0, {{0, 30}, {0, 0}, {30, 100}}},
      {"gap between neighbours only", {fixed30, fixed30}, 10, {{0, 30}, {40, 70}}},
      {"padding around an item", {padded, flex}, 0, {{5, 25}, {30, 100}}},
  };
  for (const Case& c : cases) {
    // The flag true lays the items out from top to bottom; the next test passes false and gets
    // them from left to right.
    kit::BoxResult r = kit::ArrangeBox(Rect{0, 0, 50, 100}, true, c.gap, c.items);
    // The result holds one rectangle per item, hidden ones included, so an index means the same
    // item in both lists. This stops the test before the loop could read past a shorter result.
    ASSERT_EQ(r.rects.size(), c.spans.size()) << c.what;
    for (std::size_t i = 0; i < c.spans.size(); ++i) {
      // For a hidden item only emptiness is checked; the {0, 0} in the table is there to keep the
      // indexes in step.
      if (!c.items[i].visible) {
        EXPECT_TRUE(r.rects[i].IsEmpty()) << c.what;
        continue;
      }
      EXPECT_EQ(r.rects[i].top, c.spans[i].first) << c.what << " item " << i;
      EXPECT_EQ(r.rects[i].bottom, c.spans[i].second) << c.what << " item " << i;
    }
  }
}

// Covers the cross axis, a scroll offset of 15 and the limits of ClampScroll. The offset moves
// items back along the main axis only: the first starts at 10 - 15 = -5 and the second at 35. An
// item without a cross size fills the box, 10 to 50 here, while the fixed one stops at 30.
TEST(KitBoxLayout, CrossSizeAndScrollOffset) {
  BoxItem a;
  a.fixedMain = 40;
  a.fixedCross = 20;
  BoxItem b;
  b.fixedMain = 40;
  kit::BoxResult r = kit::ArrangeBox(Rect{10, 10, 110, 50}, false, 0, {a, b}, 15);
  EXPECT_EQ(r.rects[0], (Rect{-5, 10, 35, 30}));
  EXPECT_EQ(r.rects[1], (Rect{35, 10, 75, 50}));
  // The content length is 40 + 40 and doesn't shrink with the scroll offset.
  EXPECT_EQ(r.contentMain, 80);
  // The arguments are position, content length and view length. The largest position is 300 - 100
  // = 200, and content shorter than its view, 80 in 100, leaves 0 as the one valid position.
  EXPECT_EQ(kit::ClampScroll(500, 300, 100), 200);
  EXPECT_EQ(kit::ClampScroll(-5, 300, 100), 0);
  EXPECT_EQ(kit::ClampScroll(50, 80, 100), 0);
}

TEST(KitLayout, WindowLayoutPlacesControlsByTheirAttributes) {
  // Declared before the window so that it outlives it: the constructor installs the backend and
  // skin the window is opened with, and the destructor clears them once the window object is gone.
  kittest::Harness h;
  kittest::LayoutWindow w(R"(<Window size="300,200" caption="0,0,0,30" sizebox="4,4,4,4">
    <VerticalLayout name="root" inset="10,10,10,10" childpadding="5">
      <Label name="top" height="30"/>
      <HorizontalLayout name="row">
        <Control name="left" width="50" padding="2,0,3,0"/>
        <Control name="mid"/>
        <Control name="gone" visible="false" width="40"/>
        <Control name="right" width="60"/>
      </HorizontalLayout>
      <Control name="bottom" height="20" minwidth="10"/>
    </VerticalLayout></Window>)");
  // The 10 by 10 passed here gives way to the 300 by 200 in the layout, and the rectangles below
  // are worked out from that.
  HWND hwnd = w.Open(10, 10);
  ASSERT_NE(hwnd, 0u);
  EXPECT_TRUE(w.LayoutProblems().empty());
  RECT rc;
  ::GetWindowRect(hwnd, &rc);
  EXPECT_EQ(rc.Width(), 300);  // the layout's size
  EXPECT_EQ(w.Find("top")->GetPos(), (RECT{10, 10, 290, 40}));
  // The inset leaves 10 to 190 down the window. The label ends at 40 and the bottom control starts
  // at 170, so with 5 pixels between neighbours the row gets 45 to 165.
  EXPECT_EQ(w.Find("row")->GetPos(), (RECT{10, 45, 290, 165}));
  EXPECT_EQ(w.Find("left")->GetPos(), (RECT{12, 45, 62, 165}));
  // The left control ends at 62 and its right padding of 3 moves the next start to 65; the right
  // one takes 230 to 290, which leaves 65 to 230. The root's childpadding doesn't reach into the
  // row, so there are no gaps here.
  EXPECT_EQ(w.Find("mid")->GetPos(), (RECT{65, 45, 230, 165}));
  EXPECT_EQ(w.Find("right")->GetPos(), (RECT{230, 45, 290, 165}));
  EXPECT_EQ(w.Find("bottom")->GetPos(), (RECT{10, 170, 290, 190}));
  // Showing the hidden one relays out the row on the next turn.
  w.Find("gone")->SetVisible(true);
  PumpPendingMessages();
  // The shown control's 40 pixels come out of the flexible one, whose right edge moves from 230 to
  // 190, while the fixed neighbours keep their places.
  EXPECT_EQ(w.Find("mid")->GetPos(), (RECT{65, 45, 190, 165}));
  EXPECT_EQ(w.Find("gone")->GetPos(), (RECT{190, 45, 230, 165}));
  // Hit tests answered by position.
  EXPECT_EQ(w.PaintManager().FindControl(POINT{100, 100}), w.Find("mid"));
  // The caption comes back as the four numbers of the attribute, not as a rectangle stretched
  // across the window.
  EXPECT_EQ(w.PaintManager().GetCaptionRect(), (RECT{0, 0, 0, 30}));
  ::DestroyWindow(hwnd);
}

TEST(KitLayout, TabShowsOnlyTheSelectedPage) {
  kittest::Harness h;
  kittest::LayoutWindow w(R"(<Window size="200,100"><TabLayout name="tabs" selectedid="1" inset="5,5,5,5">
      <Control name="p0"/><Control name="p1"/><Control name="p2"/></TabLayout></Window>)");
  HWND hwnd = w.Open(200, 100);
  auto* tabs = w.As<CTabLayoutUI>("tabs");
  ASSERT_NE(tabs, nullptr);
  struct Step {
    int select;
    bool ok;
    int cur;
  };
  // Starting from page 1, an index on either side of the valid range 0 to 2 is refused and leaves
  // the selection alone: -1 keeps page 1 and 3 keeps page 2.
  const Step steps[] = {{-1, false, 1}, {2, true, 2}, {3, false, 2}, {0, true, 0}};
  EXPECT_EQ(tabs->GetCurSel(), 1);
  for (const Step& s : steps) {
    EXPECT_EQ(tabs->SelectItem(s.select), s.ok) << s.select;
    PumpPendingMessages();
    EXPECT_EQ(tabs->GetCurSel(), s.cur);
    for (int i = 0; i < 3; ++i) {
      CControlUI* p = w.Find("p" + std::to_string(i));
      EXPECT_EQ(p->IsVisible(), i == s.cur);
      if (i == s.cur) {
        // The shown page fills the 200 by 100 window less the inset of 5 on each side, whichever
        // page it is.
        EXPECT_EQ(p->GetPos(), (RECT{5, 5, 195, 95}));
      }
    }
  }
  // Only the shown page answers hit tests.
  EXPECT_EQ(w.PaintManager().FindControl(POINT{50, 50}), w.Find("p0"));
  ::DestroyWindow(hwnd);
}

TEST(KitLayout, ScrollRangeFollowsContent) {
  kittest::Harness h;
  kittest::LayoutWindow w(R"(<Window size="100,100"><VerticalLayout name="box" vscrollbar="true">
      <Control name="a" height="80"/><Control name="b" height="80"/><Control name="c" height="40"/>
    </VerticalLayout></Window>)");
  HWND hwnd = w.Open(100, 100);
  auto* box = w.As<CContainerUI>("box");
  // The items add up to 80 + 80 + 40 = 200 in a view of 100, so 100 pixels can be scrolled.
  EXPECT_EQ(box->GetScrollRange().cy, 100);
  // The bar takes its width from the items.
  EXPECT_EQ(w.Find("a")->GetPos().right, 100 - CContainerUI::kScrollBarWidth);
  // A position past the end is cut back to the range, and the items move at once without a pump:
  // the last one lies at 160 to 200 in the content and so at 60 to 100 in the window.
  box->SetScrollPos(SIZE{0, 500});
  EXPECT_EQ(box->GetScrollPos().cy, 100);
  EXPECT_EQ(w.Find("c")->GetPos(), (RECT{0, 60, 92, 100}));
  kit::HeadlessBackend::Wheel(hwnd, 50, 50, 1);  // towards the start
  PumpPendingMessages();
  EXPECT_EQ(box->GetScrollPos().cy, 100 - box->GetScrollLineSize());
  w.Find("b")->SetVisible(false);
  PumpPendingMessages();
  // Without the 80 pixel item the content is 120 high and the range drops to 20. The old position
  // now lies beyond it and has to be pulled back to 20 too, or the view would show empty space
  // below the last item.
  EXPECT_EQ(box->GetScrollRange().cy, 20);
  EXPECT_EQ(box->GetScrollPos().cy, 20);
  ::DestroyWindow(hwnd);
}

TEST(KitLayout, StylesDefaultsAndFonts) {
  kittest::Harness h;
  kittest::LayoutWindow w(R"(<Window size="200,100">
      <Font id="3" name="Tahoma" size="13" bold="true"/>
      <Font name="Tahoma" size="11" default="true"/>
      <Default name="Button" value="height=&quot;22&quot; textcolor=&quot;#FF112233&quot;"/>
      <Style name="wide" value="width=&quot;70&quot;"/>
      <HorizontalLayout>
        <Button name="b1" style="wide"/>
        <Button name="b2" height="30"/>
      </HorizontalLayout></Window>)");
  HWND hwnd = w.Open(200, 100);
  EXPECT_TRUE(w.LayoutProblems().empty());
  EXPECT_EQ(w.PaintManager().GetFont(3).size, 13);
  EXPECT_TRUE(w.PaintManager().GetFont(3).bold);
  EXPECT_EQ(w.PaintManager().GetFont(99).size, 11);  // unknown index: the default
  // The width of 70 comes from the named style and the height of 22 from the Button default, so
  // both sources apply to one control.
  EXPECT_EQ(w.Find("b1")->GetPos(), (RECT{0, 0, 70, 22}));
  EXPECT_EQ(w.Find("b2")->GetPos().Height(), 30);  // own attribute after the class default
  ::DestroyWindow(hwnd);
}

TEST(KitLayout, IncludeBringsInAnotherLayoutAndCannotLoopForever) {
  kittest::Harness h;
  namespace fs = std::filesystem;
  // The process id in the folder name keeps test runs going on at the same time out of each
  // other's files.
  fs::path dir = fs::temp_directory_path() / ("kit_include_" + std::to_string(::getpid()));
  fs::create_directories(dir / "xml");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the builder reads it.
  std::ofstream(dir / "xml" / "part.xml") << R"(<Control name="inc" height="10"/>)";
  std::ofstream(dir / "xml" / "self.xml") << R"(<VerticalLayout><Include source="xml/self.xml"/></VerticalLayout>)";
  kit::Skin folder;
  ASSERT_TRUE(folder.OpenFolder(dir.string()));
  CPaintManagerUI::SetSkin(&folder);
  CDialogBuilder b;
  CControlUI* root = b.Create(R"(<VerticalLayout><Include source="xml/part.xml" count="2"/><Control height="5"/></VerticalLayout>)");
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(b.Problems().empty());
  auto* box = static_cast<CContainerUI*>(root->GetInterface("Container"));
  // The included control counts twice because of count="2", and the plain control after it makes
  // three.
  ASSERT_EQ(box->GetCount(), 3);
  EXPECT_EQ(box->GetItemAt(1)->GetName(), "inc");
  // This tree was built without a paint manager, so the test deletes it itself.
  delete root;
  // Create takes the name of a layout in the skin as well as XML text. The self-including file
  // still yields a tree; the cut-off include shows up among the problems.
  CControlUI* loop = b.Create("xml/self.xml");
  ASSERT_NE(loop, nullptr);
  EXPECT_FALSE(b.Problems().empty());
  delete loop;
  // Puts the harness skin back before the local folder skin is destroyed, so the manager's static
  // pointer isn't left pointing at it.
  CPaintManagerUI::SetSkin(&h.skin);
  fs::remove_all(dir);
}

TEST(KitLayout, UnknownTagsAndAttributesAreReported) {
  kittest::Harness h;
  CPaintManagerUI pm;
  CDialogBuilder b;
  CControlUI* root = b.Create(R"(<Window size="1,1" bogus="1"><VerticalLayout colour="red"><Gadget/><Label/></VerticalLayout></Window>)",
                              nullptr, &pm);
  ASSERT_NE(root, nullptr);
  // Problems are listed in document order: an unknown attribute as tag, dot and name, an unknown
  // tag by its name alone. They don't stop the build, so the root is still returned.
  EXPECT_EQ(b.Problems(), (std::vector<std::string>{"Window.bogus", "VerticalLayout.colour", "Gadget"}));
  pm.AttachDialog(root);

  // A custom tag is answered by the window's hook.
  struct Hook : IDialogBuilderCallback {
    CControlUI* CreateControl(const std::string& cls) override { return cls == "Gadget" ? new CLabelUI : nullptr; }
  } hook;
  CDialogBuilder b2;
  CControlUI* r2 = b2.Create("<VerticalLayout><Gadget name='g'/></VerticalLayout>", &hook, nullptr);
  ASSERT_NE(r2, nullptr);
  EXPECT_TRUE(b2.Problems().empty());
  delete r2;
  // Malformed XML builds nothing.
  EXPECT_EQ(b2.Create("<VerticalLayout><Label></VerticalLayout>", nullptr, nullptr), nullptr);
}

}  // namespace

namespace {

// A sub-menu's window takes fonts, styles, class defaults and pictures from
// the window it was opened from.
TEST(KitLayout, SharedResourcesComeFromTheParentManager) {
  kittest::Harness h;
  CPaintManagerUI parent, child;
  kit::FontSpec big;
  big.size = 20;
  parent.AddFont(4, big);
  parent.AddStyle("s", "width=\"12\"");
  parent.AddDefaultAttributeList("Menu", "inset=\"5,5,5,5\"");
  child.UseParentResource(&parent);
  EXPECT_EQ(child.GetFont(4).size, 20);
  EXPECT_EQ(child.GetStyle("s"), "width=\"12\"");
  EXPECT_EQ(child.GetDefaultAttributeList("Menu"), "inset=\"5,5,5,5\"");
  // Compares addresses: the child uses the parent's own picture store, not a copy with equal
  // content.
  EXPECT_EQ(&child.Images(), &parent.Images());
  // The child's own entries win over the parent's.
  child.AddStyle("s", "width=\"3\"");
  EXPECT_EQ(child.GetStyle("s"), "width=\"3\"");
  // A loop back to itself is refused.
  parent.UseParentResource(&child);
  // The child already refers to the parent, so the reverse link is dropped and the parent still
  // has none.
  EXPECT_EQ(parent.GetParentResource(), nullptr);
}

}  // namespace

// A button sized by its caption keeps its minimum for a short one, grows for a
// long one (another language's) and follows a caption set later.
TEST(KitLayout, ButtonSizedByItsCaption) {
  // The empty control beside the button takes whatever width is left, so the button's right edge
  // stays at 600 while its width changes.
  kittest::Harness h;
  kittest::LayoutWindow w(R"(<Window size="600,40"><HorizontalLayout><Control/>
      <Button name="b" text="Scan" minwidth="120" autocalcwidth="true" textpadding="14,0,14,0"/></HorizontalLayout></Window>)");
  HWND hwnd = w.Open(600, 40);
  CControlUI* b = w.Find("b");
  EXPECT_EQ(b->GetPos().Width(), 120);
  EXPECT_EQ(b->GetPos().right, 600);
  b->SetText("Wiederherstellen der ausgewählten Dateien");
  PumpPendingMessages();
  // A loose lower bound, because the exact width depends on the font's measurements.
  EXPECT_GT(b->GetPos().Width(), 200);
  EXPECT_EQ(b->GetPos().right, 600);
  b->SetText("OK");
  PumpPendingMessages();
  // The width is worked out afresh for each caption, so it falls back to the minimum of 120 and
  // doesn't stay at the widest so far.
  EXPECT_EQ(b->GetPos().Width(), 120);
  ::DestroyWindow(hwnd);
}
