// The list row with per-column check boxes, icons and text styles.
#include <gtest/gtest.h>

#include "controls/list_image_text_element_ui.h"
#include "controls_harness.h"
#include "kit/list_ui.h"

namespace {

using ctltest::ProgramWindow;
using kittest::Harness;
using Notes = std::vector<std::string>;
using Row = CListImageTextElementUI;

// Both source rectangles are 15 x 15, the same as itemcheckimgsize in the layout, so the box is
// drawn unscaled.
constexpr const char* kCheckOff = "file='Controls.png' source='0,106,15,121'";
constexpr const char* kCheckOn = "file='Controls.png' source='30,106,45,121'";
constexpr const char* kIcon = "FileIcon/jpg.png";

// Seven columns as the file list has them: the check column first.
constexpr const char* kListLayout = R"(<Window size="640,200"><VerticalLayout>
  <List name="files" itemcheckimgsize="15,15" itemiconimgsize="18,18" itemtextpadding="2,0,0,0"
        itembkcolor="#FFFFFFFF" itemhotbkcolor="#FFE9F5FF" itemselectedbkcolor="#FFC1E3FF"
        itemlinecolor="#FFDDDDDD" showvline="true">
    <ListHeader height="25">
      <ListHeaderItem width="21"/><ListHeaderItem text="Name" width="180"/><ListHeaderItem text="Size" width="80"/>
      <ListHeaderItem text="Modified" width="120"/><ListHeaderItem text="Created" width="120"/>
      <ListHeaderItem text="Path" width="60"/><ListHeaderItem text="Type" width="59"/>
    </ListHeader></List></VerticalLayout></Window>)";

class ListRowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    w = std::make_unique<ProgramWindow>(kListLayout);
    hwnd = w->Open(640, 200);
    list = w->As<CListUI>("files");
  }
  void TearDown() override { ::DestroyWindow(hwnd); }
  Row* AddRow(const std::string& name) {
    auto* r = new Row;
    r->SetFixedHeight(22);
    // The row must be in the list before any column setter runs, because the setters take the
    // number of columns from the list and do nothing without it.
    list->Add(r);
    r->SetColumnCheckable(0, true);
    // A column place starts out as checked, so the unchecked state has to be set explicitly.
    r->SetColumnCheckState(0, Row::kUnchecked);
    r->SetColumnUncheckedImage(0, kCheckOff);
    r->SetColumnCheckedImage(0, kCheckOn);
    r->SetColumnImage(1, kIcon);
    r->SetColumnText(1, name.c_str());
    r->SetColumnText(2, "1.2 MB", kit::DT_RIGHT | kit::DT_VCENTER | kit::DT_SINGLELINE);
    return r;
  }
  Harness h;
  std::unique_ptr<ProgramWindow> w;
  HWND hwnd = 0;
  CListUI* list = nullptr;
};

TEST_F(ListRowTest, SettersNeedTheListAndItsColumns) {
  auto* r = new Row;
  EXPECT_STREQ(r->GetClass(), "ListImageTextElementUI");
  r->SetColumnText(1, "early");  // not in a list yet
  r->SetColumnCheckable(0, true);
  list->Add(r);
  EXPECT_EQ(r->GetColumnText(1), "");
  EXPECT_FALSE(r->IsColumnCheckable(0));
  // No column place exists yet, so the state reads 0. Once places have been made, the default is
  // kChecked, as column 6 shows further down.
  EXPECT_EQ(r->GetColumnCheckState(0), 0);  // a place that does not exist yet
  r->SetColumnText(1, "photo.jpg");
  // Seven columns make 0 to 6 valid; a write to index 7 is ignored and does not add a place.
  r->SetColumnText(7, "past the seventh column");
  EXPECT_EQ(r->GetColumnText(1), "photo.jpg");
  EXPECT_EQ(r->GetColumnText(7), "");
  // Places added by growing are not checkable and read as checked.
  EXPECT_FALSE(r->IsColumnCheckable(6));
  EXPECT_EQ(r->GetColumnCheckState(6), Row::kChecked);
  // The same text again keeps its style; a new text takes the new one.
  r->SetColumnText(1, "photo.jpg", kit::DT_CENTER);
  // Setting an equal text returns early, before the style is stored. To change only the style, the
  // text has to change as well.
  EXPECT_EQ(r->GetColumnStyle(1), -1);
  r->SetColumnText(1, "other.jpg", kit::DT_CENTER);
  EXPECT_EQ(r->GetColumnStyle(1), static_cast<int>(kit::DT_CENTER));
}

TEST_F(ListRowTest, CheckBoxIconAndTextLineUpInTheirColumns) {
  Row* r = AddRow("photo.jpg");
  PumpPendingMessages();
  RECT c0 = r->GetColumnContentRect(0);
  RECT check = r->GetColumnCheckRect(0);
  EXPECT_EQ(check.left, c0.left);
  EXPECT_EQ(check.Width(), 15);
  EXPECT_EQ(check.Height(), 15);
  // The box is centred in the height by integer division, so an odd pixel goes below it.
  EXPECT_EQ(check.top, c0.top + (c0.Height() - 15) / 2);
  EXPECT_TRUE(r->GetColumnIconRect(0).IsEmpty());
  RECT c1 = r->GetColumnContentRect(1);
  RECT icon = r->GetColumnIconRect(1);
  EXPECT_TRUE(r->GetColumnCheckRect(1).IsEmpty());
  EXPECT_EQ(icon.left, c1.left);
  EXPECT_EQ(icon.Width(), 18);
  // The 2 px are the left value of itemtextpadding, placed between icon and text. Column 2 has
  // neither box nor icon, and its text starts at the content's left edge.
  EXPECT_EQ(r->GetColumnTextRect(1).left, icon.right + 2);
  EXPECT_EQ(r->GetColumnTextRect(2).left, r->GetColumnContentRect(2).left);
  // A column narrower than its box cuts the box, never turning it inside out.
  list->SetAttribute("itemcheckimgsize", "40,40");
  // A 40 px box is wider than the 21 px column and higher than the row. Centring it would give a
  // top above the row, so it is held to the content on each side.
  check = r->GetColumnCheckRect(0);
  EXPECT_EQ(check.right, c0.right);
  EXPECT_EQ(check.top, c0.top);
  EXPECT_EQ(check.bottom, c0.bottom);
  unsigned flags = 0;
  EXPECT_EQ(r->HitTestColumn(POINT{icon.left + 1, icon.top + 1}, &flags), 1);
  // The icon counts as plain column area; only the check box adds its own flag. A point left of
  // the first column belongs to none and gives -1.
  EXPECT_EQ(flags, Row::kHitColumn);
  EXPECT_EQ(r->HitTestColumn(POINT{check.left + 1, check.top + 1}, &flags), 0);
  EXPECT_EQ(flags, Row::kHitColumn | Row::kHitCheckBox);
  EXPECT_EQ(r->HitTestColumn(POINT{-5, check.top}, &flags), -1);
}

TEST_F(ListRowTest, ClickingTheBoxTurnsItWithoutSelectingAndElsewhereSelects) {
  // An extra row in front gives the tested row index 1, so a reported index differs from the
  // preset 0.
  AddRow("a.jpg");
  Row* r = AddRow("b.jpg");
  PumpPendingMessages();
  w->Take();
  RECT check = r->GetColumnCheckRect(0);
  POINT at{(check.left + check.right) / 2, (check.top + check.bottom) / 2};
  // The box starts unchecked, so two clicks have to turn it on and off again, each sending one
  // notification.
  for (int want : {Row::kChecked, Row::kUnchecked}) {
    kit::HeadlessBackend::Click(hwnd, at.x, at.y);
    PumpPendingMessages();
    EXPECT_EQ(r->GetColumnCheckState(0), want);
  }
  EXPECT_EQ(list->GetCurSel(), -1);
  Notes notes = w->Take();
  EXPECT_EQ(std::count(notes.begin(), notes.end(), "list_check_click:"), 2);
  // The parameters are the row's index and the column.
  WPARAM row = 0;
  LPARAM column = -1;
  r->OnNotify.push_back([&](TNotifyUI& m) {
    if (m.sType == "list_check_click" || m.sType == "list_item_dbclick") {
      row = m.wParam;
      column = m.lParam;
    }
    return false;
  });
  kit::HeadlessBackend::Click(hwnd, at.x, at.y);
  PumpPendingMessages();
  EXPECT_EQ(row, 1u);
  EXPECT_EQ(column, 0);
  // The first three columns take 21 + 180 + 80 = 281 px and the fourth ends at 401, so the centre
  // at x = 320 falls in column 3, away from the check box.
  kittest::Click(hwnd, r);  // the middle of the row: column 3
  EXPECT_EQ(list->GetCurSel(), 1);
  w->Take();
  POINT mid = kittest::Center(r);
  kit::HeadlessBackend::DoubleClick(hwnd, mid.x, mid.y);
  PumpPendingMessages();
  notes = w->Take();
  EXPECT_EQ(std::count(notes.begin(), notes.end(), "list_item_dbclick:"), 1);
  // The row's own double-click notification replaces the list's itemactivate; code that waits for
  // itemactivate hears nothing from these rows.
  EXPECT_EQ(std::count(notes.begin(), notes.end(), "itemactivate:"), 0);
  EXPECT_EQ(column, 3);
}

TEST_F(ListRowTest, OwnTextColourWinsOverHotAndSelected) {
  Row* r = AddRow("red.jpg");
  r->SetRowTextColor(0xFFFF0000);
  list->SelectItem(0);
  PumpPendingMessages();
  RECT t = r->GetColumnTextRect(1);
  // Glyph edges blend with the background, so pixels are counted as red within limits instead of
  // being compared with the exact colour. More than ten in the first 40 px of the text is taken as
  // text drawn in red.
  int reddish = 0;
  for (int x = t.left; x < t.left + 40; ++x)
    for (int y = t.top; y < t.bottom; ++y) {
      kit::Color c = h.backend.PixelAt(hwnd, x, y);
      if (kit::RedOf(c) > 180 && kit::GreenOf(c) < 120 && kit::BlueOf(c) < 120) ++reddish;
    }
  EXPECT_GT(reddish, 10);
}

struct CountingRow : Row {
  explicit CountingRow(int* n) : draws(n) {}
  void DrawColumns(kit::Canvas& canvas) override {
    // The count goes up before the normal drawing, which still runs, so the rows cost and look the
    // same as real ones.
    ++*draws;
    Row::DrawColumns(canvas);
  }
  int* draws;
};

TEST_F(ListRowTest, AHundredThousandRowsCostOnlyTheRowsInView) {
  int draws = 0;
  for (int i = 0; i < 100000; ++i) {
    auto* r = new CountingRow(&draws);
    r->SetFixedHeight(22);
    list->Add(r);
    r->SetColumnText(1, "x.jpg");
  }
  // The rows are all added before any message runs, so the count covers the paint of the finished
  // list.
  PumpPendingMessages();
  // (200 - 25) / 22 gives 7 whole rows; two more allow for rows cut at the top and bottom, so the
  // limit is 9 of 100,000.
  int view = (200 - 25) / 22 + 2;
  EXPECT_GT(draws, 0);
  EXPECT_LE(draws, view);
  draws = 0;
  // Jumping to row 50,000 shows that the cost does not depend on how many rows lie above the view.
  // The counter is reset first so that the earlier paint is not included.
  list->SetScrollPos(SIZE{0, 22 * 50000});
  PumpPendingMessages();
  EXPECT_GT(draws, 0);
  EXPECT_LE(draws, view);
}

}  // namespace
