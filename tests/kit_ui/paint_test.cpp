// What the controls paint, read back from the headless window's pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "kit/container_ui.h"
#include "kit/control_factory.h"
#include "kit/dialog_builder.h"
#include "kit/image.h"
#include "kit/list_text_element_ui.h"
#include "kit/list_ui.h"
#include "kit_harness.h"

namespace {

using kittest::Harness;
using kittest::LayoutWindow;

// Channels within a small tolerance (antialiasing, rounding of alpha).
::testing::AssertionResult Near(kit::Color got, kit::Color want, int tol = 3) {
  // Compares alpha, red, green and blue one by one, since closeness of the whole numbers means
  // nothing: 0xFF800000 and 0xFF7FFFFF differ by 1 as numbers but by 255 in green. The first
  // channel out of tolerance fails the check, and the message shows both whole colours.
  for (int shift : {24, 16, 8, 0}) {
    int a = static_cast<int>((got >> shift) & 0xFF), b = static_cast<int>((want >> shift) & 0xFF);
    if (std::abs(a - b) > tol)
      return ::testing::AssertionFailure() << std::hex << "got 0x" << got << " want 0x" << want;
  }
  return ::testing::AssertionSuccess();
}

TEST(KitPaint, BackgroundsBordersAndStates) {
  Harness h;
  LayoutWindow w(R"(<Window size="200,120"><VerticalLayout bkcolor="#FFFFFFFF">
      <Control name="box" height="40" bkcolor="#FF336699" bordersize="2" bordercolor="#FFFF0000"/>
      <Button name="btn" height="30" bkcolor="#FF808080" hotbkcolor="#FF00FF00"/>
      <Control name="clear" height="20"/>
      <Progress name="bar" height="10" value="25" forecolor="#FF0000FF"/>
    </VerticalLayout></Window>)");
  HWND hwnd = w.Open(200, 120);
  struct Probe {
    int x, y;
    kit::Color want;
    const char* what;
  };
  // The controls stack from the top: box 0 to 40, button 40 to 70, bare control 70 to 90, progress
  // bar 90 to 100. The border is 2 pixels thick, so row 1 still belongs to it, and the two bar
  // probes lie well to either side of where the filled part ends.
  const Probe probes[] = {
      {100, 20, 0xFF336699, "fill inside the border"},
      {0, 20, 0xFFFF0000, "left border"},
      {100, 1, 0xFFFF0000, "top border, second pixel"},
      {100, 55, 0xFF808080, "button, not hot"},
      {100, 80, 0xFFFFFFFF, "parent's background through a bare control"},
      {10, 95, 0xFF0000FF, "progress filled part"},
      {150, 95, 0xFFFFFFFF, "progress beyond the value"},
  };
  for (const Probe& p : probes) EXPECT_TRUE(Near(h.backend.PixelAt(hwnd, p.x, p.y), p.want)) << p.what;
  kit::HeadlessBackend::MouseMove(hwnd, 100, 55);
  // The move makes the button hot, but its new colour reaches the pixels only when the pending
  // messages are handled.
  PumpPendingMessages();
  EXPECT_TRUE(Near(h.backend.PixelAt(hwnd, 100, 55), 0xFF00FF00)) << "hot button";
  // Only the changed part was painted again.
  int presents = h.backend.Find(hwnd)->presents;
  // Nothing has changed since the last pump, so this one must not present the window again and the
  // count stays the same.
  PumpPendingMessages();
  EXPECT_EQ(h.backend.Find(hwnd)->presents, presents);
  ::DestroyWindow(hwnd);
}

// A round-cornered window: where the display shapes windows its corners are
// left transparent (the desktop shows there); where it can't, they take the
// colour of the window just inside them rather than showing black.
TEST(KitPaint, RoundCornersCutWhereShapedAndFilledWhereNot) {
  struct Case {
    bool shapes;
    kit::Color topCorner, bottomCorner;
  };
  // A colour of 0 is fully transparent, expected where corners are shaped. Otherwise the top
  // corners take the blue of the 30 pixel strip and the bottom ones the white of the layout behind
  // the second control.
  const Case cases[] = {{true, 0, 0}, {false, 0xFF2F7FD0, 0xFFFFFFFF}};
  for (const Case& c : cases) {
    // A fresh harness for each case, with the shaping choice set before the window opens, so
    // nothing carries over from the case before.
    Harness h;
    h.backend.SetShapesCorners(c.shapes);
    LayoutWindow w(R"(<Window size="120,80" roundcorner="6,6"><VerticalLayout bkcolor="#FFFFFFFF">
        <Control height="30" bkcolor="#FF2F7FD0"/><Control/></VerticalLayout></Window>)");
    HWND hwnd = w.Open(120, 80);
    SCOPED_TRACE(c.shapes ? "shaped" : "square");
    // Columns 0 and 119 are the outermost of a 120 pixel wide window, as rows 0 and 79 are of its
    // 80 pixel height. The checks at column 60 then show that the middle of both edges is
    // untouched.
    for (int x : {0, 119}) {
      EXPECT_TRUE(Near(h.backend.PixelAt(hwnd, x, 0), c.topCorner)) << "top corner at " << x;
      EXPECT_TRUE(Near(h.backend.PixelAt(hwnd, x, 79), c.bottomCorner)) << "bottom corner at " << x;
    }
    EXPECT_TRUE(Near(h.backend.PixelAt(hwnd, 60, 0), 0xFF2F7FD0)) << "top edge between the corners";
    EXPECT_TRUE(Near(h.backend.PixelAt(hwnd, 60, 79), 0xFFFFFFFF)) << "bottom edge between the corners";
    ::DestroyWindow(hwnd);
  }
}

// A list row that counts its own paints and then paints as usual. The counter belongs to the test
// and is shared by the rows, so it gives the total over the whole list and must live as long as
// rows can still be painted.
struct CountingRow : CListTextElementUI {
  explicit CountingRow(int* n) : paints(n) {}
  void DoPaint(kit::Canvas& canvas, const RECT& rcPaint) override {
    ++*paints;
    CListTextElementUI::DoPaint(canvas, rcPaint);
  }
  int* paints;
};

// Nothing in this layout has an opaque background once the red is removed, so whatever an earlier
// paint left behind would show through. The text sits at 30 to 60, and row 45 is compared before
// and after five repaints: soft glyph edges drawn over themselves without clearing would grow
// denser each time.
TEST(KitPaint, ARepaintStartsFromTransparent) {
  Harness h;
  LayoutWindow w(R"(<Window size="100,60"><VerticalLayout><Control name="c" height="30" bkcolor="#FFFF0000"/>
      <Label name="l" text="Text drawn again and again"/></VerticalLayout></Window>)");
  HWND hwnd = w.Open(100, 60);
  EXPECT_TRUE(Near(h.backend.PixelAt(hwnd, 50, 15), 0xFFFF0000));
  std::vector<kit::Color> before;
  for (int x = 0; x < 100; ++x) before.push_back(h.backend.PixelAt(hwnd, x, 45));
  w.Find("c")->SetBkColor(0);
  for (int i = 0; i < 5; ++i) {
    w.Find("l")->Invalidate();
    PumpPendingMessages();
  }
  // An exact comparison, without the tolerance of Near, because a cleared pixel must be 0 in all
  // four channels.
  EXPECT_EQ(h.backend.PixelAt(hwnd, 50, 15), 0u) << "the old red is gone";
  for (int x = 0; x < 100; ++x) EXPECT_EQ(h.backend.PixelAt(hwnd, x, 45), before[x]) << "text pixel " << x;
  ::DestroyWindow(hwnd);
}

TEST(KitPaint, ListRowsByStateAndOnlyVisibleRowsPainted) {
  Harness h;
  LayoutWindow w(R"(<Window size="200,100"><List name="list" header="hidden" itembkcolor="#FFFFFFFF"
      itemaltbk="#FFEEEEEE" itemselectedbkcolor="#FF0000FF" itemhotbkcolor="#FF00FF00"/></Window>)");
  HWND hwnd = w.Open(200, 100);
  auto* list = w.As<CListUI>("list");
  int painted = 0;
  for (int i = 0; i < 1000; ++i) {
    // The row is handed to the list by Add, and the test doesn't delete it.
    auto* row = new CountingRow(&painted);
    row->SetFixedHeight(20);
    list->Add(row);
  }
  PumpPendingMessages();
  // With the header hidden, 100 / 20 = 5 rows fit. The exact count also shows that adding 1000
  // rows led to a single paint of each visible row, not to one paint per added row.
  EXPECT_EQ(painted, 5);  // of 1000 rows, the five in view
  EXPECT_TRUE(Near(h.backend.PixelAt(hwnd, 50, 10), 0xFFFFFFFF)) << "row 0";
  EXPECT_TRUE(Near(h.backend.PixelAt(hwnd, 50, 30), 0xFFEEEEEE)) << "row 1, alternate";
  list->SelectItem(2);
  // At 20 pixels a row, y = 70 falls in row 3 and y = 50 in the selected row 2. Row 3 is an odd
  // one, so its hot colour has to win over the alternate background.
  kit::HeadlessBackend::MouseMove(hwnd, 50, 70);
  PumpPendingMessages();
  EXPECT_TRUE(Near(h.backend.PixelAt(hwnd, 50, 50), 0xFF0000FF)) << "selected";
  EXPECT_TRUE(Near(h.backend.PixelAt(hwnd, 50, 70), 0xFF00FF00)) << "hot";
  // Selecting and hovering have painted rows again, so the count starts over before the scroll is
  // measured.
  painted = 0;
  // An offset of 20 * 500 = 10000 brings row 500 to the top edge, and again just five rows are
  // painted.
  list->SetScrollPos(SIZE{0, 20 * 500});
  PumpPendingMessages();
  EXPECT_EQ(painted, 5);
  EXPECT_EQ(list->GetItemAt(500)->GetPos().top, 0);
  ::DestroyWindow(hwnd);
}

TEST(KitPaint, SkinPicturesAndTheDumpedPng) {
  Harness h;
  LayoutWindow w(R"(<Window size="60,40"><HorizontalLayout bkcolor="#FFFFFFFF">
      <Button name="b" width="40" normalimage="file='btn_blue.png' source='0,0,80,28' corner='4,4,4,4'"/>
      <Control/></HorizontalLayout></Window>)");
  HWND hwnd = w.Open(60, 40);
  // The middle of the 40 by 40 button. The checks ask only for an opaque colour with more blue
  // than red, so they don't depend on the picture's exact shade.
  kit::Color centre = h.backend.PixelAt(hwnd, 20, 20);
  EXPECT_NE(centre, 0xFFFFFFFFu) << "the picture was drawn";
  EXPECT_EQ(kit::AlphaOf(centre), 0xFF);
  EXPECT_GT(kit::BlueOf(centre), kit::RedOf(centre)) << "a blue button";
  namespace fs = std::filesystem;
  fs::path png = fs::temp_directory_path() / ("kit_dump_" + std::to_string(::getpid()) + ".png");
  // Writes the window to a file and decodes it again to check that the picture has the window's
  // size, 60 by 40. The process id in the name keeps parallel runs apart.
  ASSERT_TRUE(h.backend.DumpPng(hwnd, png.string()));
  std::ifstream in(png, std::ios::binary);
  // The extra parentheses around the first argument keep this from being read as a function
  // declaration. These iterators pass on each byte as it is, where formatted reading would skip
  // those that look like white space.
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto img = kit::Image::Decode(bytes);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->Width(), 60);
  EXPECT_EQ(img->Height(), 40);
  fs::remove(png);
  ::DestroyWindow(hwnd);
}

// The program's own tags, made here as the kit control each one builds on.
class ProgramTags : public IDialogBuilderCallback {
 public:
  // Stands in for the program's own controls by creating the kit control registered under the base
  // name, and answers null for a tag that isn't in the table. Since the result is the plain base
  // control, an attribute the base doesn't know is reported as a problem in the test below.
  CControlUI* CreateControl(const std::string& tag) override {
    static const std::pair<const char*, const char*> kBases[] = {
        {"ButtonEx", "Button"}, {"DiskList", "List"}, {"FileTree", "TreeView"}, {"Pagination", "HorizontalLayout"}};
    for (const auto& [own, base] : kBases)
      if (tag == own) return kit::ControlFactory::Instance().Create(base);
    return nullptr;
  }
};

// Builds each XML layout in the embedded skin and fails with the unknown tags and attributes found
// in it. The checks in the loop are EXPECTs, so one bad layout doesn't hide the problems of those
// after it.
TEST(KitPaint, EveryLayoutOfTheSkinBuildsWithoutUnknownTagsOrAttributes) {
  Harness h;
  ProgramTags programTags;
  int layouts = 0;
  for (const std::string& name : h.skin.List()) {
    // Searching backwards from position 0 can only match at the very start, so this keeps names
    // that begin with "xml/" and end in ".xml".
    if (name.rfind("xml/", 0) != 0 || name.size() < 5 || name.substr(name.size() - 4) != ".xml") continue;
    ++layouts;
    // A new manager for each layout, so fonts, styles and defaults from one can't make up for ones
    // lacking in the next.
    CPaintManagerUI pm;
    CDialogBuilder b;
    CControlUI* root = b.Create(name, &programTags, &pm);
    EXPECT_NE(root, nullptr) << name;
    std::string problems;
    for (const std::string& p : b.Problems()) problems += p + " ";
    EXPECT_TRUE(b.Problems().empty()) << name << ": " << problems;
    pm.AttachDialog(root);
  }
  // Without this the test would pass with nothing checked if the skin listed no layouts.
  EXPECT_GT(layouts, 0);
}

}  // namespace

// Menu separators are items holding one coloured control: the line must cross
// the whole menu, less the control's own padding, however wide the menu is.
TEST(KitPaint, MenuSeparatorSpansTheMenu) {
  // The window opens at a token size, the menu is then asked how large it wants to be, and the
  // window is resized to that. Only at the final width does the position of the line's ends mean
  // anything.
  Harness h;
  LayoutWindow w(R"(<Window size="10,10"><Default name="Menu" value="inset=&quot;5,5,5,5&quot;"/>
      <Menu name="m" bkcolor="#FFFFFFFF"><MenuElement name="a" text="A rather long menu entry" height="28"/>
      <MenuElement name="sep" height="1" mouse="false" enabled="false"><Control bkcolor="#FF495867" padding="4,0,4,0"/></MenuElement>
      <MenuElement name="b" text="Exit" height="28"/></Menu></Window>)");
  HWND hwnd = w.Open(10, 10);
  SIZE s = w.As<CControlUI>("m")->EstimateSize(SIZE{1000, 1000});
  ASSERT_GT(s.cx, 120);
  // The inset of 5 on both sides makes 10 in each direction.
  s.cx += 10;  // the menu's inset around its items, as its window adds it
  s.cy += 10;
  w.ResizeClient(s.cx, s.cy);
  PumpPendingMessages();
  // The separator is one pixel high, so its top row is the only one to scan.
  const int y = w.Find("sep")->GetPos().top;
  int first = -1, last = -1;
  for (int x = 0; x < s.cx; ++x)
    if (Near(h.backend.PixelAt(hwnd, x, y), 0xFF495867, 8)) {
      if (first < 0) first = x;
      last = x;
    }
  // Inset plus padding puts the first coloured pixel at 9. The menu's right edge is exclusive,
  // hence the extra 1 on the other end: a 210 pixel wide menu ends its line at 200. If no pixel
  // matched, both stay -1 and the checks fail.
  EXPECT_EQ(first, 5 + 4);
  EXPECT_EQ(last, s.cx - 5 - 4 - 1);
  ::DestroyWindow(hwnd);
}

// The dark pixels' horizontal extent inside a rectangle of the window.
struct InkSpan {
  // Both ends are inclusive, and -1 means that no dark pixel was found.
  int left = -1, right = -1;
};
InkSpan InkIn(Harness& h, HWND hwnd, const RECT& r) {
  InkSpan s;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) {
      kit::Color p = h.backend.PixelAt(hwnd, x, y);
      // Dark means red and green both below half; blue and alpha are ignored. A fully transparent
      // pixel is 0 and would count as ink, so the area needs an opaque light background. Pale
      // antialiased edges are left out.
      if (((p >> 16) & 0xFF) < 128 && ((p >> 8) & 0xFF) < 128) {
        // Glyph rows differ in extent, so each end is widened over the whole scan and not taken
        // from the first or last hit.
        if (s.left < 0 || x < s.left) s.left = x;
        s.right = std::max(s.right, x);
      }
    }
  return s;
}

// Each column's texts follow the alignment its header item was given; one
// that was given none keeps the list's item style. A right-aligned text keeps
// the header text's right padding from the next column.
TEST(KitPaint, ListColumnsAlignTheirTextsAsTheirHeaderItems) {
  // Four columns of 100 pixels carry the same text under differently aligned headers. Only the
  // third header has its own text padding; the fourth has no alignment and falls back to the
  // list's "center".
  Harness h;
  LayoutWindow w(R"(<Window size="400,60"><List name="list" bkcolor="#FFFFFFFF" itemtextcolor="#FF000000"
      itemtextpadding="2,0,0,0" itemalign="center"><ListHeader height="20">
        <ListHeaderItem text="L" width="100" align="left"/><ListHeaderItem text="C" width="100" align="center"/>
        <ListHeaderItem text="R" width="100" align="right" textpadding="6,0,6,0"/><ListHeaderItem text="D" width="100"/>
      </ListHeader></List></Window>)");
  HWND hwnd = w.Open(400, 60);
  auto* list = w.As<CListUI>("list");
  auto* row = new CListTextElementUI;
  row->SetFixedHeight(24);
  list->Add(row);
  for (int i = 0; i < 4; ++i) row->SetText(i, "IIII");
  PumpPendingMessages();
  const RECT& rr = row->GetPos();
  struct Column {
    int left;
    const char* how;
  } columns[] = {{0, "left"}, {100, "center"}, {200, "right"}, {300, "the list's item style (center)"}};
  for (const Column& c : columns) {
    InkSpan ink = InkIn(h, hwnd, RECT{c.left, rr.top, c.left + 100, rr.bottom});
    // Stops here if the column is blank, because a left end of -1 would pass the check for the
    // left-aligned column.
    ASSERT_GE(ink.left, 0) << c.how;
    const int mid = (ink.left + ink.right) / 2 - c.left;
    if (c.left == 0) EXPECT_LE(ink.left, 2 + 2) << c.how;
    // The list's left padding of 2 shifts the centre: halfway between 2 and 100 is 51.
    if (c.left == 100 || c.left == 300) EXPECT_NEAR(mid, 51, 3) << c.how;
    if (c.left == 200) {
      // The column ends at 300 and the header's right padding is 6, so ink may reach 294 at most.
      // The lower bound of 291 allows for the blank margin beside a glyph while still ruling out
      // centred text.
      EXPECT_LE(ink.right, 300 - 6) << c.how;
      EXPECT_GE(ink.right, 300 - 6 - 3) << c.how;
    }
  }
  ::DestroyWindow(hwnd);
}
