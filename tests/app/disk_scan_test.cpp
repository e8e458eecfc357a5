// The disk page over real images mapped as drives, and the scan and search
// windows running the real engines over them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/main_wnd.h"
#include "app/scan_process_wnd.h"
#include "app/text_format.h"
#include "catalogue/scan_session.h"
#include "common/text.h"
#include "controls/list_ex_ui.h"
#include "kit/label_ui.h"
#include "kit/progress_ui.h"
#include "tests/app/app_harness.h"
#include "tests/support/fixtures.h"
#include "tests/support/loop_device.h"

namespace {

namespace fs = std::filesystem;
using halvo::CMainWnd;
using halvo::ScanTarget;

std::string ShotPath(const std::string& name) {
  fs::create_directories(HALVO_SHOT_DIR);
  return std::string(HALVO_SHOT_DIR) + "/" + name + ".png";
}

// A mixed disk (FAT32, NTFS, a gap) as drive 0 and a blank card as drive 1;
// scan sessions kept in the test's own folder.
struct Media {
  // After the fixture was built into fx.
  void Map(apptest::Harness& h) {
    // A gap shorter than a cylinder is not listed: widen the one at the end.
    fs::resize_file(fx.image, fs::file_size(fx.image) + (16 << 20));
    blank = (h.dir / "blank.img").string();
    std::ofstream(blank).close();
    fs::resize_file(blank, 4 << 20);
    map = std::make_unique<halvo::test::ScopedEnv>("HALVO_DRIVE_MAP", "0=" + fx.image + ";1=" + blank);
    store = std::make_unique<halvo::test::ScopedEnv>("XDG_DATA_HOME", (h.dir / "data").string());
    halvo::ResetScanSessionManager();
  }
  ~Media() { halvo::ResetScanSessionManager(); }
  halvo::test::Fixture fx;
  std::string blank;
  std::unique_ptr<halvo::test::ScopedEnv> map, store;
};

struct OpenMain {
  OpenMain() {
    wnd = new CMainWnd;
    hwnd = wnd->Create(0, halvo::kMainWndTitle, 0x10CF0000u, 0x60000u, 0, 0, 1000, 650);
    PumpPendingMessages();
  }
  ~OpenMain() {
    if (::IsWindow(hwnd)) ::DestroyWindow(hwnd);
    EXPECT_EQ(0, CPaintManagerUI::MessageLoop());
  }
  CDiskListUI* List() { return wnd->m_diskList; }
  // The text of a cell's label (the size cell's label sits under its bar).
  std::string Cell(CControlUI* row, int column) {
    CControlUI* c = List()->GetSubItem(List()->GetItemIndex(row), column);
    if (!c) return "<none>";
    // The cell holds the label, or a layout with the bar above the label.
    while (auto* box = dynamic_cast<CContainerUI*>(c)) c = box->GetItemAt(box->GetCount() - 1);
    return c ? c->GetText() : "<none>";
  }
  int UsedBar(CControlUI* row) {
    CControlUI* c = List()->GetSubItem(List()->GetItemIndex(row), 2);
    while (auto* box = dynamic_cast<CContainerUI*>(c)) c = box->GetItemAt(0);
    auto* bar = dynamic_cast<CProgressUI*>(c);
    return bar ? bar->GetValue() : -1;
  }
  std::string Label(int n) { return apptest::TextOf(wnd, "Label" + std::to_string(n)); }
  void Select(CControlUI* row) {
    List()->SelectItem(List()->GetItemIndex(row), false);
    PumpPendingMessages();
  }
  CMainWnd* wnd;
  HWND hwnd;
};

ScanTarget* TargetOf(CControlUI* row) { return reinterpret_cast<ScanTarget*>(row->GetTag()); }

TEST(DiskPage, ListsEachVolumeGapAndBlankDiskUnderItsDisk) {
  apptest::Harness h;
  Media media;
  HALVO_BUILD_FIXTURE(halvo::test::FixtureKind::kMixedDisk, (h.dir / "mixed").string(), media.fx);
  media.Map(h);
  OpenMain m;
  m.wnd->ShowScanPage();
  PumpPendingMessages();
  ASSERT_EQ(2u, m.wnd->m_diskGroups.size());
  ASSERT_EQ(4u, m.wnd->m_mediumRows.size());
  const std::string removable = h.Text("Messages", "MSG0202");
  EXPECT_EQ(removable + " 1", m.Cell(m.wnd->m_diskGroups[0]->Row(), 0));
  EXPECT_EQ(removable + " 2", m.Cell(m.wnd->m_diskGroups[1]->Row(), 0));

  struct Row {
    int disk;
    const char* fs;
    const char* label;
    bool hasBar;
  } expected[] = {
      {0, "FAT32", "P1FAT32", true},
      {0, "NTFS", "", true},
      {0, "", "", false},  // the gap after the partitions
      {1, "", "", false},  // a disk with nothing on it
  };
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    CControlUI* row = m.wnd->m_mediumRows[i];
    ScanTarget* t = TargetOf(row);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->Volume, nullptr);
    EXPECT_EQ(expected[i].disk, t->Volume->DiskNumber);
    const std::string fs = halvo::WideFieldToString(t->Volume->FileSystemName, halvo::kFsNameChars);
    if (*expected[i].fs) EXPECT_EQ(expected[i].fs, fs);
    EXPECT_EQ(fs, m.Cell(row, 1));
    EXPECT_EQ(halvo::FormatSize(static_cast<int64_t>(t->Volume->TotalBytes)), m.Cell(row, 2));
    EXPECT_GT(t->Volume->TotalBytes, 0u);
    const std::string name = m.Cell(row, 0);
    EXPECT_EQ(std::to_string(t->Volume->DriveLetter) + ":\\ " +
                  halvo::WideFieldToString(t->Volume->VolumeLabel, halvo::kVolumeLabelChars),
              name);
    if (*expected[i].label) EXPECT_NE(name.find(expected[i].label), std::string::npos) << name;
    const uint64_t used = t->Volume->UsedBytes;
    EXPECT_EQ(static_cast<int>(static_cast<double>(used) / t->Volume->TotalBytes * 100.0), m.UsedBar(row));
  }
  // Every key is its own.
  std::set<uint16_t> keys;
  for (ScanTarget* t : m.wnd->m_scanTargets) keys.insert(halvo::SourceKeyOf(*t));
  EXPECT_EQ(m.wnd->m_scanTargets.size(), keys.size());

  // The panel shows the chosen row.
  ScanTarget* fat = TargetOf(m.wnd->m_mediumRows[0]);
  m.Select(m.wnd->m_mediumRows[0]);
  EXPECT_TRUE(m.wnd->m_sourceChosen);
  EXPECT_EQ(h.Text("Messages", "MSG0203") + " " + std::to_string(fat->Volume->DriveLetter), m.Label(1));
  EXPECT_EQ(h.Text("Messages", "MSG0204") + " P1FAT32", m.Label(2));
  EXPECT_EQ(h.Text("Messages", "MSG0205") + " FAT32", m.Label(3));
  EXPECT_EQ(h.Text("Messages", "MSG0206") + " " + halvo::FormatSize(fat->Volume->TotalBytes), m.Label(4));
  EXPECT_TRUE(h.backend.DumpPng(m.hwnd, ShotPath("disk_page")));

  // An image file row, then its information.
  m.wnd->AddImageFileRow(media.blank);
  ASSERT_EQ(5u, m.wnd->m_mediumRows.size());
  CControlUI* image = m.wnd->m_mediumRows[4];
  EXPECT_EQ("blank.img", m.Cell(image, 0));
  EXPECT_EQ(halvo::FormatSize(4 << 20), m.Cell(image, 2));
  EXPECT_EQ(1001, TargetOf(image)->ImageKey);
  m.Select(image);
  EXPECT_EQ(h.Text("Messages", "MSG0209") + " " + media.blank, m.Label(1));
  EXPECT_EQ("", m.Label(3));
  EXPECT_TRUE(h.backend.DumpPng(m.hwnd, ShotPath("disk_page_image")));
}

}  // namespace
