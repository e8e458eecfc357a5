// Pictures of the controls in a small layout, painted headless, for review
// by eye, and compared with kept goldens within a tolerance.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "controls/file_tree_ui.h"
#include "controls/list_ex_ui.h"
#include "controls/list_image_text_element_ui.h"
#include "controls/pagination_ui.h"
#include "controls_harness.h"
#include "kit/canvas.h"
#include "kit/image.h"
#include "kit/list_ui.h"

namespace {

using ctltest::ProgramWindow;
using kittest::Harness;

// Fill finds its controls by the names given here, so a renamed control or a changed tag must be
// changed there too. Fill also counts columns in header order: in the files list 0 is the narrow
// one without a caption, which takes the check box, 1 the file name, 2 the size and 3 the time.
constexpr const char* kLayout = R"xml(<Window size="720,420"><VerticalLayout bkcolor="#FFFFFFFF" inset="8,8,8,8" childpadding="8">
  <HorizontalLayout height="34" childpadding="8">
    <ButtonEx name="mode" width="140" text="Recover files" normalimage="file='button.png' source='0,0,80,28' corner='4,4,4,4'"
              hotimage="file='button.png' source='0,28,80,56' corner='4,4,4,4'"/>
    <Pagination name="bar" height="26"/>
  </HorizontalLayout>
  <DiskList name="disks" height="122" itembkcolor="#FFFFFFFF" itemselectedbkcolor="#FFC1E3FF" itemlinecolor="#FFE6E6E6"
            bordersize="1" bordercolor="#FFDDDDDD">
    <ListHeader height="25" bkimage="file='list_header_bg.png' corner='0,1,0,1'">
      <ListHeaderItem text="Name" width="280"/><ListHeaderItem text="Type" width="200"/><ListHeaderItem text="Size" width="220"/>
    </ListHeader></DiskList>
  <HorizontalLayout childpadding="8">
    <FileTree name="tree" width="170" visiblecheckbtn="true" bordersize="1" bordercolor="#FFDDDDDD">
      <TreeNode name="photo" text="Photo" expand="true">
        <TreeNode name="jpg" text="jpg (2)"/><TreeNode name="png" text="png (1)"/>
      </TreeNode>
      <TreeNode name="video" text="Video" expand="true"><TreeNode name="avi" text="avi (1)"/></TreeNode>
    </FileTree>
    <List name="files" itemcheckimgsize="15,15" itemiconimgsize="18,18" itemtextpadding="2,0,6,0"
          itembkcolor="#FFFFFFFF" itemselectedbkcolor="#FFC1E3FF" itemlinecolor="#FFE6E6E6" showvline="true"
          bordersize="1" bordercolor="#FFDDDDDD">
      <ListHeader height="25" bkimage="file='list_header_bg.png' corner='0,1,0,1'">
        <ListHeaderItem width="21"/><ListHeaderItem text="File name" width="180"/><ListHeaderItem text="Size" width="80"/>
        <ListHeaderItem text="Modified" width="140"/>
      </ListHeader></List>
  </HorizontalLayout></VerticalLayout></Window>)xml";

// Puts fixed content into the controls of kLayout. Every name looked up must exist there with the
// class asked for, because the pointers are used at once.
void Fill(ProgramWindow& w) {
  auto* disks = w.As<CDiskListUI>("disks");
  struct Disk {
    const char* name;
    const char* type;
    const char* size;
    int level;
  } rows[] = {{"SanDisk Cruzer (USB)", "Removable disk", "14.9 GB", 0},
              {"Partition 1 (E:)", "FAT32", "14.9 GB", 1},
              {"Image files", "", "", 0},
              {"card-backup.img", "Disk image", "7.4 GB", 1}};
  // Holds the latest row of level 0. A row of level 1 goes under it, so each parent must stand
  // before its children in the table: "Partition 1 (E:)" lands under the USB stick and
  // "card-backup.img" under "Image files".
  CListExUI::Node* parent = nullptr;
  for (const Disk& d : rows) {
    CListExUI::Node* n = disks->AddNode(d.level ? parent : nullptr);
    if (!d.level) parent = n;
    // Texts are set by list index, so the index is asked for from the node's own row after it has
    // been added.
    int i = disks->GetItemIndex(n->containerRow);
    disks->SetItemText(i, 0, d.name);
    disks->SetItemText(i, 1, d.type);
    disks->SetItemText(i, 2, d.size);
  }
  disks->SelectItem(1);
  auto* bar = w.As<CPaginationUI>("bar");
  // Page 10 of 20 is far enough from both ends for the bar to show both "..." gaps, with pages 7
  // to 13 between them.
  bar->SetPageCount(20);
  bar->SetCurrentPage(10);
  bar->Refresh();
  auto* tree = w.As<CFileTreeUI>("tree");
  // The tick is set by direct calls, with no mouse input. With jpg ticked and png clear, Photo
  // ends up partly ticked, so the picture holds full, partial and clear boxes.
  tree->OnCheckBoxChanged(w.As<CTreeNodeUI>("jpg"), true);
  w.As<CTreeNodeUI>("jpg")->GetCheckBox()->Selected(true, false);
  tree->UpdateParentCheck(w.As<CTreeNodeUI>("jpg"));
  auto* files = w.As<CListUI>("files");
  const char* names[] = {"IMG_0412.jpg", "IMG_0413.jpg", "holiday-panorama-at-the-lake-2019.png"};
  const char* sizes[] = {"2.4 MB", "3.1 MB", "11.8 MB"};
  for (int i = 0; i < 3; ++i) {
    auto* r = new CListImageTextElementUI;
    r->SetFixedHeight(22);
    files->Add(r);
    r->SetColumnCheckable(0, true);
    // Row 1 gets state 0 and rows 0 and 2 get state 2, so the picture has rows in two check
    // states.
    r->SetColumnCheckState(0, i == 1 ? 0 : 2);
    r->SetColumnUncheckedImage(0, "file='Controls.png' source='0,106,15,121'");
    r->SetColumnCheckedImage(0, "file='Controls.png' source='30,106,45,121'");
    r->SetColumnImage(1, i == 2 ? "FileIcon/png.png" : "FileIcon/jpg.png");
    // The third name has 37 characters for a column 180 wide that also holds an icon;
    // DT_END_ELLIPSIS ends a name that does not fit with dots.
    r->SetColumnText(1, names[i], kit::DT_LEFT | kit::DT_VCENTER | kit::DT_SINGLELINE | kit::DT_END_ELLIPSIS);
    r->SetColumnText(2, sizes[i], kit::DT_RIGHT | kit::DT_VCENTER | kit::DT_SINGLELINE);
    // Fixed times, 10:20 to 10:22, keep the picture the same whatever the clock says.
    r->SetColumnText(3, ("2026-12-01 10:2" + std::to_string(i)).c_str());
  }
  files->SelectItem(0);
}

// Share of pixels that differ by more than a small step in any channel.
double Difference(const kit::Image& b, HWND hwnd, const kit::HeadlessBackend& backend) {
  int differ = 0, all = 0;
  cairo_surface_t* s = b.Surface();
  // Cairo may still hold drawing back; it must be flushed before the pixel memory is read
  // directly.
  cairo_surface_flush(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  // Cairo may pad its rows, so a row starts at y * stride and not at y * width * 4.
  int stride = cairo_image_surface_get_stride(s);
  // The golden's size sets the area compared; window pixels beyond it are not looked at.
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      std::uint32_t g = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
      kit::Color c = backend.PixelAt(hwnd, x, y);
      int d = 0;
      // Takes the largest step among the three colour channels. The top byte, alpha, is left out.
      for (int sh : {0, 8, 16}) d = std::max(d, std::abs(static_cast<int>((g >> sh) & 0xFF) - static_cast<int>((c >> sh) & 0xFF)));
      ++all;
      // A step of 24 still counts as equal and 25 as different.
      if (d > 24) ++differ;
    }
  // A golden without pixels counts as wholly different, which also avoids a division by zero. At
  // 720 by 420 there are 302,400 pixels, so under the caller's limit of 0.01 a count of 3,023
  // passes and 3,024 fails.
  return all ? static_cast<double>(differ) / all : 1.0;
}

// Dumps the window, then compares it with tests/controls/golden/<name>.
void ExpectMatchesGolden(Harness& h, HWND hwnd, const std::string& name) {
  std::filesystem::create_directories(HALVO_SHOT_DIR);
  std::string shot = std::string(HALVO_SHOT_DIR) + "/" + name;
  // Written before the golden is opened, so a missing golden still leaves a picture to look at. A
  // failed ASSERT returns from this function only; the test goes on and destroys its window.
  ASSERT_TRUE(h.backend.DumpPng(hwnd, shot));
  std::string golden = std::string(HALVO_SOURCE_DIR) + "/tests/controls/golden/" + name;
  std::vector<unsigned char> bytes;
  FILE* f = std::fopen(golden.c_str(), "rb");
  ASSERT_NE(f, nullptr) << "no golden: review " << shot << " and copy it to " << golden;
  unsigned char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  std::fclose(f);
  auto img = kit::Image::Decode(bytes);
  ASSERT_NE(img, nullptr);
  // Fonts may render a pixel apart from machine to machine; layout faults move whole areas.
  EXPECT_LT(Difference(*img, hwnd, h.backend), 0.01) << shot;
}

TEST(ControlShots, TheControlsInASmallLayoutMatchTheirGolden) {
  // Declared before the window object and so destroyed after it.
  Harness h;
  ProgramWindow w(kLayout);
  HWND hwnd = w.Open(720, 420);
  Fill(w);
  // Handles the messages that opening and filling have queued, so the picture is taken after them.
  PumpPendingMessages();
  ExpectMatchesGolden(h, hwnd, "controls.png");
  ::DestroyWindow(hwnd);
}

TEST(ControlShots, LabelRowsOfATreeListShowIndentAndExpanders) {
  Harness h;
  ProgramWindow w(R"(<Window size="260,150"><VerticalLayout bkcolor="#FFFFFFFF" inset="6,6,6,6" name="box"/></Window>)");
  HWND hwnd = w.Open(260, 150);
  auto* list = new CListExUI;
  list->SetAttribute("itemshowhtml", "true");
  list->SetAttribute("header", "hidden");
  static_cast<CContainerUI*>(w.Find("box"))->Add(list);
  // The nodes span three levels: the disk at the top, its two partitions below it, and DCIM below
  // the first partition. "Image files" has no parent and returns to the top level.
  CListExUI::Node* disk = list->AddNode("Removable disk 1");
  CListExUI::Node* part = list->AddNode("Partition 1 (E:)", disk);
  list->AddNode("DCIM", part);
  list->SetChildVisible(part, true);
  list->AddNode("Partition 2 (F:)", disk);
  list->AddNode("Image files");
  PumpPendingMessages();
  ExpectMatchesGolden(h, hwnd, "tree_list.png");
  ::DestroyWindow(hwnd);
}

}  // namespace
