// The disk page over real images mapped as drives, and the scan and search
// windows running the real engines over them.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "app/main_wnd.h"
#include "app/scan_process_wnd.h"
#include "app/shell_dialog.h"
#include "app/text_format.h"
#include "catalogue/scan_session.h"
#include "common/text.h"
#include "common/paths.h"
#include "controls/list_ex_ui.h"
#include "storage/disk_manager.h"
#include "kit/label_ui.h"
#include "kit/progress_ui.h"
#include "kit/text.h"
#include "app/message_box.h"
#include "engines/professional_recovery.h"
#include "engines/recovery_engine_factory.h"
#include "tests/app/app_harness.h"
#include "tests/support/fake_sector_source.h"
#include "tests/support/fixtures.h"
#include "tests/support/loop_device.h"
#include "tests/support/media_files.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using halvo::CMainWnd;
using halvo::ScanTarget;

using apptest::ShotPath;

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

// In a test body: the fixture built (the test skipped when a tool is missing), then mapped.
#define BUILD_AND_MAP_MEDIA(h, media)                                                                  \
  HALVO_BUILD_FIXTURE(halvo::test::FixtureKind::kMixedDisk, ((h).dir / "mixed").string(), (media).fx); \
  (media).Map(h)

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
  BUILD_AND_MAP_MEDIA(h, media);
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
    // The bar and the size under it sit as a pair in the middle of the row,
    // the text whole and off the row's edge, the bar off the column's sides.
    auto* cell = dynamic_cast<CContainerUI*>(m.List()->GetSubItem(m.List()->GetItemIndex(row), 2));
    while (cell && cell->GetCount() == 1) cell = dynamic_cast<CContainerUI*>(cell->GetItemAt(0));
    ASSERT_TRUE(cell && cell->GetCount() == 2);
    const RECT rowRect = row->GetPos(), bar = cell->GetItemAt(0)->GetPos(), text = cell->GetItemAt(1)->GetPos();
    const int above = bar.top - rowRect.top, below = rowRect.bottom - text.bottom;
    EXPECT_LE(std::abs(above - below), 1) << above << " above the bar, " << below << " below the text";
    EXPECT_GE(below, 2);
    EXPECT_GT(text.top, bar.bottom);
    auto* label = dynamic_cast<CLabelUI*>(cell->GetItemAt(1));
    ASSERT_NE(label, nullptr);
    const kit::Size need = kit::MeasureText(label->GetText(), m.wnd->PaintManager().GetFont(label->GetFont()),
                                            kit::DT_SINGLELINE);
    EXPECT_GE(text.bottom - text.top, need.cy);
    EXPECT_LE(need.cx, text.right - text.left);
    EXPECT_GE(bar.left - cell->GetPos().left, 4);
    EXPECT_GE(cell->GetPos().right - bar.right, 4);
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

  // A whole disk speaks of itself, not of the row chosen before it.
  m.Select(m.wnd->m_diskGroups[0]->Row());
  EXPECT_EQ(removable + " 1", m.Label(1));
  EXPECT_EQ(h.Text("Messages", "MSG0206") + " " + halvo::FormatSize(fs::file_size(media.fx.image)), m.Label(2));
  EXPECT_EQ("", m.Label(3));
  m.Select(m.wnd->m_diskGroups[1]->Row());
  EXPECT_EQ(removable + " 2", m.Label(1));
  EXPECT_EQ(h.Text("Messages", "MSG0206") + " " + halvo::FormatSize(4 << 20), m.Label(2));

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
  m.Select(m.wnd->m_imageGroupNode->Row());
  EXPECT_EQ("Image File", m.Label(1));
  EXPECT_EQ(h.Text("Messages", "MSG0210") + " " + halvo::FormatSize(4 << 20), m.Label(2));
}

// Answers the next message box that takes the keyboard with `button`; what it said.
void AnswerNextBox(apptest::Driver& driver, std::vector<std::string>& asked, const char* button) {
  driver.Later([&driver, &asked, button] {
    auto* box = dynamic_cast<halvo::CMessageBox*>(apptest::FocusedWindow());
    CControlUI* b = box ? apptest::Find(box, button) : nullptr;
    if (!b || b->GetPos().IsEmpty()) {
      AnswerNextBox(driver, asked, button);  // not up yet: look again next turn
      return;
    }
    asked.push_back(apptest::TextOf(box, "message"));
    apptest::ClickControl(box, button);
  });
}

std::set<std::string> FoundNames(const CMainWnd& wnd) {
  std::set<std::string> names;
  for (const auto& f : wnd.m_foundFiles) names.insert(halvo::ToLowerAscii(halvo::FieldToString(f.Name, halvo::kFoundNameSize)));
  return names;
}

TEST(ScanWindow, ShowsTheFiguresOfTheScanAndTellsItsOwnerWhenDone) {
  apptest::Harness h;
  Media media;
  BUILD_AND_MAP_MEDIA(h, media);
  apptest::Owner owner;
  halvo::CDiskManager manager;
  manager.EnumerateVolumes();
  std::vector<halvo::VolumeInfo> volumes;
  manager.GetAllVolumes(volumes);
  ASSERT_FALSE(volumes.empty());
  ScanTarget fat;
  fat.Volume = new halvo::VolumeInfo(volumes[0]);
  ScanTarget image;
  image.ImagePath = media.blank;
  image.ImageKey = 1001;

  auto* wnd = new halvo::CScanProcessWnd;
  wnd->Sources() = {&fat, &image};
  ASSERT_TRUE(wnd->CreateCentered(owner.GetHWND(), 350, 250));
  apptest::Driver driver;
  bool dumped = false;
  driver.Later([&] { dumped = h.backend.DumpPng(wnd->GetHWND(), ShotPath("scan_window")); });
  EXPECT_EQ(1u, wnd->ShowModal());
  EXPECT_TRUE(dumped);
  EXPECT_EQ(std::vector<ScanTarget*>({&fat, &image}), wnd->Reached());
  EXPECT_NE(fat.Engine, nullptr);
  EXPECT_NE(image.Engine, nullptr);
  // The last figures stand: the end report of the last source.
  EXPECT_EQ(h.Text("Messages", "MSG0704") + " 100%", apptest::TextOf(wnd, "percent"));
  EXPECT_EQ(100, dynamic_cast<CProgressUI*>(apptest::Find(wnd, "progress"))->GetValue());
  EXPECT_EQ(h.Text("Messages", "MSG0708") + halvo::FormatDuration(0), apptest::TextOf(wnd, "time"));
  EXPECT_FALSE(apptest::Find(wnd, "sectors")->IsVisible());
  EXPECT_EQ(h.Text("Messages", "MSG0703") + " blank.img", apptest::TextOf(wnd, "stage"));
  wnd->Destroy();
  PumpPendingMessages();
  EXPECT_EQ(1, std::count(owner.received.begin(), owner.received.end(), halvo::kMsgScanFinished));
  delete fat.Volume;
  delete fat.Engine;
  delete image.Engine;
}

TEST(ScanWindow, AnEngineThatCannotBeMadeEndsWithThreeAndNoSearch) {
  apptest::Harness h;
  apptest::Owner owner;
  ScanTarget missing, never;
  missing.ImagePath = (h.dir / "no-such.img").string();
  missing.ImageKey = 1001;
  never.ImagePath = missing.ImagePath;
  never.ImageKey = 1002;
  auto* wnd = new halvo::CScanProcessWnd;
  wnd->Sources() = {&missing, &never};
  ASSERT_TRUE(wnd->CreateCentered(owner.GetHWND(), 350, 250));
  EXPECT_EQ(3u, wnd->ShowModal());
  EXPECT_TRUE(wnd->Reached().empty());
  wnd->Destroy();
  PumpPendingMessages();
  EXPECT_EQ(0, std::count(owner.received.begin(), owner.received.end(), halvo::kMsgScanFinished));
}

// Answers the next `count` message boxes with OK, noting what they said and
// painting the first one into a picture. A box being closed may still hold the
// focus for a turn: each is answered once.
void AnswerBoxes(apptest::Harness& h, apptest::Driver& driver, std::vector<std::string>& asked, size_t count,
                 HWND answered = 0) {
  if (asked.size() >= count) return;
  driver.Later([&h, &driver, &asked, count, answered] {
    auto* box = dynamic_cast<halvo::CMessageBox*>(apptest::FocusedWindow());
    CControlUI* b = box && box->GetHWND() != answered ? apptest::Find(box, "okbtn") : nullptr;
    HWND now = answered;
    if (b && !b->GetPos().IsEmpty()) {
      if (asked.empty()) {
        PumpPendingMessages();
        EXPECT_TRUE(h.backend.DumpPng(box->GetHWND(), ShotPath("scan_read_error_box")));
      }
      asked.push_back(apptest::TextOf(box, "message"));
      now = box->GetHWND();
      apptest::ClickControl(box, "okbtn");
    }
    AnswerBoxes(h, driver, asked, count, now);
  });
}

TEST(ScanWindow, AScanThatStopsOnAReadErrorOrLeavesSectorsUnreadSaysSo) {
  // A card pulled out mid-scan, then an image with 2 MiB that cannot be read.
  apptest::Harness h;
  apptest::Owner owner;
  const std::string pulled = (h.dir / "pulled.img").string();
  const std::string scratched = (h.dir / "scratched.img").string();
  const std::vector<uint8_t> bytes(8 << 20, 0x5A);
  for (const std::string& path : {pulled, scratched}) std::ofstream(path) << "x";
  halvo::ImageSourceOverride swap([&](const std::string& path) -> std::unique_ptr<halvo::ISectorSource> {
    if (path != pulled && path != scratched) return nullptr;
    auto fake = std::make_unique<halvo::test::FakeSectorSource>(bytes);
    if (path == pulled) {
      fake->FailFrom(3 << 20);
      fake->ReportGone();
    } else {
      fake->FailRange(4 << 20, 2 << 20);
    }
    return fake;
  });
  halvo::test::ScopedEnv store("XDG_DATA_HOME", (h.dir / "data").string());
  halvo::ResetScanSessionManager();
  ScanTarget first, second;
  first.ImagePath = pulled;
  first.ImageKey = 1001;
  second.ImagePath = scratched;
  second.ImageKey = 1002;
  auto* wnd = new halvo::CScanProcessWnd;
  wnd->Sources() = {&first, &second};
  ASSERT_TRUE(wnd->CreateCentered(owner.GetHWND(), 350, 250));
  apptest::Driver driver;
  std::vector<std::string> asked;
  AnswerBoxes(h, driver, asked, 2);
  EXPECT_EQ(1u, wnd->ShowModal());
  EXPECT_EQ(std::vector<ScanTarget*>({&first, &second}), wnd->Reached()) << "the next source is still scanned";
  asked.resize(std::max<size_t>(asked.size(), 2));
  EXPECT_EQ(h.Text("Messages", "MSG0710"), asked[0]);
  EXPECT_EQ(halvo::FormatArg(h.Text("Messages", "MSG0711"), "4096"), asked[1]);
  EXPECT_NE(std::string::npos, asked[1].find("4096 sectors"));
  EXPECT_EQ(2u, asked.size());
  wnd->Destroy();
  PumpPendingMessages();
  EXPECT_EQ(1, std::count(owner.received.begin(), owner.received.end(), halvo::kMsgScanFinished));
  delete first.Engine;
  delete second.Engine;
  halvo::ResetScanSessionManager();
}

TEST(ScanAndSearch, ADiskGroupIsScannedAndItsFilesOfTheChosenTypesCollected) {
  apptest::Harness h;
  Media media;
  BUILD_AND_MAP_MEDIA(h, media);
  OpenMain m;
  m.wnd->ShowScanPage();
  PumpPendingMessages();
  ASSERT_EQ(4u, m.wnd->m_mediumRows.size());
  // Nothing chosen yet: the group row alone does not start a scan.
  m.Select(m.wnd->m_diskGroups[0]->Row());
  apptest::Driver driver;
  std::vector<std::string> asked;
  AnswerNextBox(driver, asked, "okbtn");
  m.wnd->OnScan();
  ASSERT_EQ(1u, asked.size());
  EXPECT_EQ(h.Text("Messages", "MSG0505"), asked[0]);
  EXPECT_TRUE(m.wnd->m_foundFiles.empty());

  // Once a medium was chosen the group row scans all its entries.
  m.Select(m.wnd->m_mediumRows[0]);
  m.Select(m.wnd->m_diskGroups[0]->Row());
  halvo::g_typeFilterExtensions.clear();
  halvo::AddFilterExtensions("jpg", nullptr);
  m.wnd->OnScan();
  EXPECT_FALSE(m.wnd->m_scanWindowOpen);
  ASSERT_EQ(3u, m.wnd->m_scannedSources.size());
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(TargetOf(m.wnd->m_mediumRows[i]), m.wnd->m_scannedSources[i]);
  EXPECT_EQ(m.wnd->m_scannedSources.back(), m.wnd->m_lastScanTarget);
  std::set<std::string> expected;
  for (const auto& f : media.fx.files)
    if (halvo::ToLowerAscii(f.image_path).ends_with(".jpg") && f.deleted)
      expected.insert(halvo::ToLowerAscii(halvo::GetPathFileName(f.image_path)));
  ASSERT_FALSE(expected.empty());
  const std::set<std::string> found = FoundNames(*m.wnd);
  // A deleted short name has lost its first character.
  std::set<std::string> foundTails;
  for (const std::string& name : found) foundTails.insert(name.substr(1));
  for (const std::string& name : expected) EXPECT_TRUE(foundTails.count(name.substr(1))) << name;
  for (const std::string& name : found) EXPECT_TRUE(name.ends_with(".jpg")) << name;

  // A second scan of one volume starts from nothing: the old finds and the
  // old selection go, and the previous last target's engine is replaced.
  m.wnd->m_selectedFiles[1] = m.wnd->m_foundFiles.front();
  m.Select(m.wnd->m_mediumRows[3]);  // the blank disk: nothing of the chosen types
  m.wnd->OnScan();
  EXPECT_TRUE(m.wnd->m_foundFiles.empty());
  EXPECT_TRUE(m.wnd->m_selectedFiles.empty());
  EXPECT_EQ(nullptr, TargetOf(m.wnd->m_mediumRows[2])->Engine) << "the last target of the scan before";
  EXPECT_NE(nullptr, TargetOf(m.wnd->m_mediumRows[0])->Engine);
  halvo::g_typeFilterExtensions.clear();
}

TEST(ScanAndSearch, AnInterruptedDeepScanIsOfferedForResumingOrDropped) {
  apptest::Harness h;
  Media media;
  BUILD_AND_MAP_MEDIA(h, media);
  OpenMain m;
  ASSERT_EQ(4u, m.wnd->m_mediumRows.size());
  ScanTarget* fat = TargetOf(m.wnd->m_mediumRows[0]);
  // A scan of the volume stopped in its sweep, as a cancel leaves it.
  auto interrupt = [&] {
    auto engine = halvo::CRecoveryEngineFactory::Instance().CreateForDisk(
        fat->Volume->DiskNumber, fat->Volume->StartSector, fat->Volume->SectorCount, fat->Volume->DriveLetter, 1);
    ASSERT_NE(engine, nullptr);
    struct Stop {
      static int At(void*, int32_t, int32_t weight, int32_t, uint64_t done, uint64_t, uint64_t, int32_t) {
        return weight == 90 && done >= 4096 ? RECOVERY_CANCELLED : 0;
      }
    };
    engine->SetCallbacks(&Stop::At, nullptr, nullptr, 90);
    ASSERT_EQ(RECOVERY_CANCELLED, engine->Scan(nullptr));
  };
  halvo::g_typeFilterExtensions.clear();
  halvo::AddFilterExtensions("jpg", nullptr);
  apptest::Driver driver;
  std::vector<std::string> asked;
  m.Select(m.wnd->m_mediumRows[0]);

  // Refused: the saved scan goes and the scan runs from the start.
  interrupt();
  AnswerNextBox(driver, asked, "cancelbtn");
  m.wnd->OnScan();
  ASSERT_EQ(1u, asked.size());
  EXPECT_EQ(h.Text("Messages", "MSG1206"), asked[0]);
  EXPECT_FALSE(m.wnd->m_foundFiles.empty());
  if (::testing::Test::HasFailure()) return;

  // The scan it made is kept and offered again; "continue" takes it up and
  // its finds are searched.
  AnswerNextBox(driver, asked, "okbtn");
  m.wnd->OnScan();
  ASSERT_EQ(2u, asked.size());
  EXPECT_EQ(h.Text("Messages", "MSG1206"), asked[1]);
  // Every deep scan is saved, this time one that ran to its end: the question
  // must not tell the user it stopped short.
  for (const char* untrue : {"not finish", "stopped", "interrupted"})
    EXPECT_EQ(std::string::npos, asked[1].find(untrue)) << asked[1];
  EXPECT_FALSE(m.wnd->m_foundFiles.empty()) << "the resumed scan's finds are searched";
  EXPECT_NE(nullptr, dynamic_cast<halvo::CProfessionalRecovery*>(fat->Engine));
  halvo::g_typeFilterExtensions.clear();
}

// Answers the cancel question with "OK" once it is up, giving back the lock the
// test held first; what it asked.
void ConfirmCancelReleasing(apptest::Driver& driver, std::vector<std::string>& asked, halvo::ProgressSync* held) {
  driver.Later([&driver, &asked, held] {
    auto* box = dynamic_cast<halvo::CMessageBox*>(apptest::FocusedWindow());
    CControlUI* ok = box ? apptest::Find(box, "okbtn") : nullptr;
    if (!ok || ok->GetPos().IsEmpty()) {
      ConfirmCancelReleasing(driver, asked, held);
      return;
    }
    asked.push_back(apptest::TextOf(box, "message"));
    halvo::LeaveLock(held->lock);
    apptest::ClickControl(box, "okbtn");
  });
}

// Presses Cancel once the scan window is laid out and its worker runs.
void PressCancelWhenRunning(apptest::Driver& driver, halvo::CScanProcessWnd* wnd) {
  driver.Later([&driver, wnd] {
    CControlUI* cancel = apptest::Find(wnd, "cancelbtn");
    if (!wnd->WorkerRunning() || !cancel || cancel->GetPos().IsEmpty()) {
      PressCancelWhenRunning(driver, wnd);
      return;
    }
    apptest::ClickControl(wnd, "cancelbtn");
  });
}

TEST(ScanAndSearch, CancelInTheSweepStopsTheScanShowsItsFindsAndIsOfferedForResuming) {
  apptest::Harness h;
  halvo::test::TempDir media;
  const std::string photo = halvo::test::MakeMedia(media, "photo.jpg",
                                                   std::string(halvo::test::kConvert) + " -size 64x48 xc:#D02040 {out}");
  ASSERT_FALSE(photo.empty());
  // A card with no file system: the deep scan's first report is its sweep's.
  const std::string card = halvo::test::PadToImage(photo, 4 << 20);
  halvo::test::ScopedEnv store("XDG_DATA_HOME", (h.dir / "data").string());
  halvo::ResetScanSessionManager();
  halvo::g_typeFilterExtensions.clear();
  halvo::AddFilterExtensions("jpg", nullptr);
  // A second, blank card after it in the "Image File" group, which is scanned whole.
  const std::string blank = media / "blank.img";
  std::ofstream(blank).close();
  fs::resize_file(blank, 1 << 20);
  OpenMain m;
  m.wnd->AddImageFileRow(card);
  m.wnd->AddImageFileRow(blank);
  ASSERT_EQ(2u, m.wnd->m_mediumRows.size());
  ASSERT_NE(nullptr, m.wnd->m_imageGroupNode);
  CControlUI* row = m.wnd->m_mediumRows[0];
  ScanTarget* second = TargetOf(m.wnd->m_mediumRows[1]);
  m.Select(row);
  m.Select(m.wnd->m_imageGroupNode->Row());

  // The first thing the scan window's loop runs, before its first layout starts
  // the worker: the lock is held, so the worker waits at its first report.
  apptest::Driver driver;
  std::vector<std::string> asked;
  bool workerStartedFirst = false;
  std::shared_ptr<halvo::ProgressSync> held;
  driver.Later([&] {
    halvo::CScanProcessWnd* wnd = m.wnd->m_scanWnd;
    if (!wnd || !wnd->Sync()) return;
    workerStartedFirst = wnd->WorkerRunning() || wnd->Sync()->workerFinished.load();
    held = wnd->Sync();
    halvo::EnterLock(held->lock);
    PressCancelWhenRunning(driver, wnd);
    ConfirmCancelReleasing(driver, asked, held.get());
  });
  m.wnd->OnScan();
  ASSERT_TRUE(held) << "the scan window never ran its loop";
  ASSERT_FALSE(workerStartedFirst);
  ASSERT_EQ(1u, asked.size());
  EXPECT_EQ(h.Text("Messages", "MSG0709"), asked[0]);
  EXPECT_FALSE(m.wnd->m_scanWindowOpen);

  // Stopped inside the sweep and saved as such.
  auto savedScan = [&card] {
    for (const auto& record : halvo::GetScanSessionManager().Sessions())
      if (halvo::AnsiToWide(card) == std::u16string(record.ImagePath)) return record;
    return halvo::ScanSessionRecord{};
  };
  halvo::ScanSessionRecord saved = savedScan();
  ASSERT_EQ(halvo::AnsiToWide(card), std::u16string(saved.ImagePath));
  EXPECT_GT(saved.SectorsDone, 0u);
  EXPECT_LT(saved.SectorsDone, static_cast<uint64_t>(4 << 20) / 512);
  EXPECT_NE(0u, saved.ExtentLength);
  EXPECT_EQ(1u, halvo::GetScanSessionManager().Sessions().size()) << "the second card was scanned";
  // The cancelled scan still ends as a scan does: what it found is searched and
  // shown; the card after it is not scanned.
  ASSERT_EQ(std::vector<ScanTarget*>({TargetOf(row)}), m.wnd->m_scannedSources);
  EXPECT_EQ(nullptr, second->Engine);
  EXPECT_EQ(1u, m.wnd->m_foundFiles.size());
  for (const std::string& name : FoundNames(*m.wnd)) EXPECT_TRUE(name.ends_with(".jpg")) << name;
  EXPECT_EQ(CMainWnd::kRecoverPage, m.wnd->CurrentPage());
  EXPECT_EQ(h.Text("Messages", "MSG0806"), apptest::TextOf(m.wnd, "Txt1")) << "a stopped scan is no complete one";

  // The next scan of the cards offers to go on with the first, and going on ends its sweep.
  AnswerNextBox(driver, asked, "okbtn");
  m.wnd->OnScan();
  ASSERT_EQ(2u, asked.size());
  EXPECT_EQ(h.Text("Messages", "MSG1206"), asked[1]);
  EXPECT_EQ(std::vector<ScanTarget*>({TargetOf(row), second}), m.wnd->m_scannedSources);
  EXPECT_EQ(1u, m.wnd->m_foundFiles.size()) << "the find before the cancel, not found twice";
  saved = savedScan();
  ASSERT_EQ(halvo::AnsiToWide(card), std::u16string(saved.ImagePath));
  EXPECT_EQ(0u, saved.ExtentLength) << "the sweep ran to its end";
  EXPECT_EQ(h.Text("Messages", "MSG0801"), apptest::TextOf(m.wnd, "Txt1"));
  halvo::g_typeFilterExtensions.clear();
  halvo::ResetScanSessionManager();
}

// What a user without read rights on a disk sees of it: the reason in the
// disk's row and in the information panel. The list is built in a child that
// has given up root, so the root-owned 0600 card image cannot be opened.
TEST(DiskPage, ADiskThatCannotBeReadForLackOfRightsSaysSo) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a disk only root may read";
  halvo::test::TempDir media;
  // Others may look into the folder (as at /dev) but may not read the locked card.
  ASSERT_EQ(0, ::chmod(media.path().c_str(), 0755));
  struct Card {
    const char* name;
    mode_t mode;
    bool needsRights;
  } cards[] = {{"locked.img", 0600, true}, {"open.img", 0644, false}};
  std::string map;
  for (size_t i = 0; i < std::size(cards); ++i) {
    const std::string path = media / cards[i].name;
    std::ofstream(path).close();
    fs::resize_file(path, 4 << 20);
    ASSERT_EQ(0, ::chmod(path.c_str(), cards[i].mode));
    map += (i ? ";" : "") + std::to_string(i) + "=" + path;
  }
  halvo::test::ScopedEnv drives("HALVO_DRIVE_MAP", map);

  int out[2];
  ASSERT_EQ(0, ::pipe(out));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(out[0]);
    const uid_t nobody = 65534;
    if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
        ::setresuid(nobody, nobody, nobody) != 0)
      ::_exit(3);
    std::ostringstream seen;
    {
      apptest::Harness h;
      halvo::test::ScopedEnv data("XDG_DATA_HOME", (h.dir / "data").string());
      seen << "reason=" << h.Text("Messages", "MSG0222") << "\n"
           << "fsLabel=" << h.Text("Messages", "MSG0205") << "\n";
      OpenMain m;
      m.wnd->ShowScanPage();
      PumpPendingMessages();
      seen << "rows=" << m.wnd->m_mediumRows.size() << "\n";
      for (CControlUI* row : m.wnd->m_mediumRows) {
        const int disk = TargetOf(row)->Volume ? TargetOf(row)->Volume->DiskNumber : -1;
        m.Select(row);
        seen << "type" << disk << "=" << m.Cell(row, 1) << "\n" << "panel" << disk << "=" << m.Label(3) << "\n";
      }
    }
    const std::string text = seen.str();
    const bool sent = ::write(out[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::_exit(sent ? 0 : 4);
  }
  ::close(out[1]);
  std::string text;
  char piece[4096];
  for (ssize_t n; (n = ::read(out[0], piece, sizeof piece)) != 0;)
    if (n > 0) text.append(piece, static_cast<size_t>(n));
    else if (errno != EINTR) break;
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  std::map<std::string, std::string> seen;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (size_t eq = line.find('='); eq != std::string::npos) seen[line.substr(0, eq)] = line.substr(eq + 1);
  ASSERT_EQ(std::to_string(std::size(cards)), seen["rows"]) << text;
  const std::string reason = seen["reason"];
  ASSERT_FALSE(reason.empty());
  for (size_t i = 0; i < std::size(cards); ++i) {
    SCOPED_TRACE(cards[i].name);
    const std::string n = std::to_string(i);
    if (cards[i].needsRights) {
      EXPECT_EQ(reason, seen["type" + n]);
      EXPECT_EQ(seen["fsLabel"] + " " + reason, seen["panel" + n]);
    } else {
      EXPECT_EQ("", seen["type" + n]);
      EXPECT_EQ(std::string::npos, seen["panel" + n].find(reason)) << seen["panel" + n];
    }
  }
}

TEST(DiskPage, ADiskPluggedInAndPulledOutIsListedAndDroppedFiveSecondsLater) {
  apptest::Harness h;
  Media media;
  BUILD_AND_MAP_MEDIA(h, media);
  halvo::test::ScopedEnv onlyBlank("HALVO_DRIVE_MAP", "1=" + media.blank);
  OpenMain m;
  ASSERT_EQ(1u, m.wnd->m_mediumRows.size());
  const uint16_t blankKey = halvo::SourceKeyOf(*TargetOf(m.wnd->m_mediumRows[0]));
  m.Select(m.wnd->m_mediumRows[0]);
  m.wnd->m_lastScanTarget = TargetOf(m.wnd->m_mediumRows[0]);

  // Plugged in: listed once the timer has run, the last new row selected.
  halvo::test::ScopedEnv both("HALVO_DRIVE_MAP", "0=" + media.fx.image + ";1=" + media.blank);
  ::SendMessage(m.hwnd, WM_DEVICECHANGE, 0x8000, 0);
  ::SendMessage(m.hwnd, WM_DEVICECHANGE, 0x8000, 0);  // a burst arms it once
  h.clock.Advance(4000);
  PumpPendingMessages();
  EXPECT_EQ(1u, m.wnd->m_mediumRows.size());
  // Due while a progress window is open: it waits for the window to close.
  m.wnd->m_scanWindowOpen = true;
  h.clock.Advance(1000);
  PumpPendingMessages();
  EXPECT_EQ(1u, m.wnd->m_mediumRows.size());
  m.wnd->m_scanWindowOpen = false;
  m.wnd->RunPendingDiskRefresh();
  ASSERT_EQ(4u, m.wnd->m_mediumRows.size());
  EXPECT_EQ(2u, m.wnd->m_diskGroups.size());
  EXPECT_EQ(m.wnd->m_mediumRows.back(), m.List()->GetItemAt(m.List()->GetCurSel()));
  h.clock.Advance(10000);
  PumpPendingMessages();
  EXPECT_EQ(4u, m.wnd->m_mediumRows.size()) << "the timer fired once";

  // Pulled out: the whole disk goes, and the scan that knew it forgets it.
  halvo::test::ScopedEnv mixedOnly("HALVO_DRIVE_MAP", "0=" + media.fx.image);
  ::SendMessage(m.hwnd, WM_DEVICECHANGE, 0x8004, 0);
  h.clock.Advance(5000);
  PumpPendingMessages();
  ASSERT_EQ(3u, m.wnd->m_mediumRows.size());
  EXPECT_EQ(nullptr, m.wnd->m_lastScanTarget);
  EXPECT_EQ(nullptr, m.wnd->FindDiskRow(1));
  std::set<uint16_t> keys;
  for (ScanTarget* t : m.wnd->m_scanTargets) keys.insert(halvo::SourceKeyOf(*t));
  EXPECT_EQ(0u, keys.count(blankKey)) << "a key is never handed out twice in a run";
  EXPECT_EQ(3u, keys.size());
}

}  // namespace

namespace {

TEST(ShellDialog, ScriptedAnswersAreTakenInTurnAndAnEmptyLineCancels) {
  apptest::Harness h;
  const std::string answers = (h.dir / "answers.txt").string();
  std::ofstream(answers) << "/media/card.img\n\n/home/user/Recovered\n";
  halvo::test::ScopedEnv setting("HALVO_DIALOG_ANSWERS", answers);
  halvo::ResetShellDialogAnswers();
  struct Step {
    halvo::ShellDialogKind kind;
    bool ok;
    const char* path;
  } steps[] = {
      {halvo::ShellDialogKind::kOpenFile, true, "/media/card.img"},
      {halvo::ShellDialogKind::kSaveFile, false, ""},
      {halvo::ShellDialogKind::kPickFolder, true, "/home/user/Recovered"},
      {halvo::ShellDialogKind::kOpenFile, false, ""},  // past the last answer
  };
  for (const Step& s : steps) {
    halvo::ShellDialogRequest request;
    request.kind = s.kind;
    std::string chosen = "stale";
    EXPECT_EQ(s.ok, halvo::RunShellDialog(request, chosen));
    EXPECT_EQ(s.path, chosen);
  }
  halvo::ResetShellDialogAnswers();
}

// zenity as it behaves where it cannot save its settings (no session bus, as
// under sudo): the path on standard output, then its warnings on standard
// error. A stand-in first on PATH prints what each case gives it.
TEST(ShellDialog, OnlyAPathOfTheKindAskedOnStandardOutputIsTheAnswer) {
  apptest::Harness h;
  halvo::test::TempDir dir;
  const std::string bin = dir / "bin";
  fs::create_directories(bin);
  std::ofstream(bin + "/zenity") << "#!/bin/sh\n"
                                    "printf '%s' \"$STANDIN_OUT\"\n"
                                    "printf '%s\\n' \"$STANDIN_ERR\" >&2\n"
                                    "exit 0\n";
  fs::permissions(bin + "/zenity", fs::perms::owner_all);
  const std::string folder = dir / "Recovered";
  fs::create_directories(folder);
  const std::string image = dir / "card.img";
  halvo::test::WriteFile(image, "x");
  const char* path = std::getenv("PATH");
  halvo::test::ScopedEnv onPath("PATH", bin + ":" + (path ? path : ""));
  halvo::test::ScopedEnv display("DISPLAY", ":99");
  halvo::test::ScopedEnv unscripted("HALVO_DIALOG_ANSWERS", "");
  const std::string warning =
      "(zenity:4242): dconf-WARNING **: 14:02:11.123: failed to commit changes to dconf: "
      "Cannot autolaunch D-Bus without X11 $DISPLAY";
  using Kind = halvo::ShellDialogKind;
  struct Case {
    const char* what;
    Kind kind;
    std::string out, err;
    bool ok;
    std::string chosen;
  } cases[] = {
      {"a folder, then a warning", Kind::kPickFolder, folder + "\n", warning, true, folder},
      {"only a warning", Kind::kPickFolder, "", warning, false, ""},
      {"a warning where the path should be", Kind::kPickFolder, warning + "\n", "", false, ""},
      {"a relative name", Kind::kPickFolder, "Recovered\n", "", false, ""},
      {"a file for a folder", Kind::kPickFolder, image + "\n", "", false, ""},
      {"a folder that is not there", Kind::kPickFolder, folder + "/gone\n", "", false, ""},
      {"a new file in a folder that is there", Kind::kSaveFile, folder + "/new.img\n", warning, true,
       folder + "/new.img"},
      {"a file in a folder that is not there", Kind::kSaveFile, folder + "/gone/new.img\n", "", false, ""},
      {"a folder to save as", Kind::kSaveFile, folder + "\n", "", false, ""},
      {"a file to open", Kind::kOpenFile, image + "\n", warning, true, image},
      {"a file to open that is not there", Kind::kOpenFile, dir / "gone.img\n", "", false, ""},
      {"a folder to open", Kind::kOpenFile, folder + "\n", "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    halvo::test::ScopedEnv out("STANDIN_OUT", c.out);
    halvo::test::ScopedEnv err("STANDIN_ERR", c.err);
    halvo::ShellDialogRequest request;
    request.kind = c.kind;
    std::string chosen = "stale";
    EXPECT_EQ(c.ok, halvo::RunShellDialog(request, chosen));
    EXPECT_EQ(c.chosen, chosen);
  }
}

}  // namespace
