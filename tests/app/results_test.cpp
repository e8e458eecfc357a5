// The results page and the recovery on real FAT32 and NTFS images made at test time:
// finds grouped under Photo, Audio and Video, the file list's sort and ticks,
// the selection summary, and recovery into category folders byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <unistd.h>

#include "app/main_wnd.h"
#include "app/message_box.h"
#include "app/recover_process_wnd.h"
#include "app/results_grouping.h"
#include "common/text.h"
#include "controls/file_tree_ui.h"
#include "controls/list_image_text_element_ui.h"
#include "engines/fast_fat_recovery.h"
#include "engines/fast_ntfs_recovery.h"
#include "kit/button_ui.h"
#include "kit/check_box_ui.h"
#include "kit/list_header_item_ui.h"
#include "kit/list_header_ui.h"
#include "kit/list_ui.h"
#include "kit/tree_node_ui.h"
#include "storage/volume_info.h"
#include "tests/app/app_harness.h"
#include "tests/app/recovery_steps.h"
#include "platform/win_errors.h"
#include "tests/support/close_failures.h"
#include "tests/support/fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using halvo::CMainWnd;
using halvo::FoundFileRecord;
using halvo::test::Fixture;
using halvo::test::FixtureKind;
using halvo::test::TempDir;
using apptest::OtherDiskDir;
using apptest::WhenAsked;
using apptest::WhenFinished;

constexpr uint16_t kImageKey = 1001;

using apptest::ShotPath;

FoundFileRecord Rec(const char* name, uint64_t size, uint64_t written, uint32_t number, uint16_t key = 7,
                    bool folder = false) {
  FoundFileRecord r = halvo::MakeEmptyRecord();
  std::snprintf(r.Name, sizeof r.Name, "%s", name);
  r.FileSize = size;
  r.LastWriteTime = written;
  r.CreationTime = written ? written - 1 : 0;
  r.RecordNumber = number;
  r.SourceKey = key;
  r.IsFolder = folder;
  return r;
}

// The main window with the finds of a search, on the results page.
struct ResultsPage {
  explicit ResultsPage(apptest::Harness&) {
    wnd = new CMainWnd;
    hwnd = wnd->Create(0, halvo::kMainWndTitle, 0x10CF0000u, 0x60000u, 0, 0, 1000, 650);
    PumpPendingMessages();
  }
  ~ResultsPage() {
    for (halvo::ScanTarget* t : wnd->m_scanTargets) {
      delete t->Engine;
      delete t->Volume;
      delete t;
    }
    wnd->m_scanTargets.clear();
    if (::IsWindow(hwnd)) ::DestroyWindow(hwnd);
    EXPECT_EQ(0, CPaintManagerUI::MessageLoop());
  }
  void Found(std::vector<FoundFileRecord> files) {
    wnd->m_selectedFiles.clear();
    wnd->m_foundFiles = std::move(files);
    ::PostMessage(hwnd, halvo::kMsgSearchFinished, 0, 0);
    PumpPendingMessages();
  }
  template <typename T>
  T* Get(const char* name) {
    return dynamic_cast<T*>(wnd->PaintManager().FindControl(name));
  }
  CFileTreeUI* Tree() { return Get<CFileTreeUI>("TypeTree"); }
  CListUI* List() { return Get<CListUI>("FileList"); }
  CListImageTextElementUI* Row(int i) { return static_cast<CListImageTextElementUI*>(List()->GetItemAt(i)); }
  // Child node of a top node by the start of its text.
  CTreeNodeUI* Child(const char* top, const std::string& prefix) {
    auto* t = Get<CTreeNodeUI>(top);
    for (int i = 0; t && i < t->GetCountChild(); ++i)
      if (t->GetChildNode(i)->GetItemText().rfind(prefix, 0) == 0) return t->GetChildNode(i);
    return nullptr;
  }
  void Choose(CTreeNodeUI* node) {
    ASSERT_NE(node, nullptr);
    Tree()->SelectItem(Tree()->GetItemIndex(node), false, true);
    PumpPendingMessages();
  }
  // As a click on the node's box: from the other state to this one.
  void Tick(CTreeNodeUI* node, bool on) {
    node->GetCheckBox()->Selected(!on, false);
    node->GetCheckBox()->Selected(on, true);
    PumpPendingMessages();
  }
  void ClickControl(CControlUI* c) {
    ASSERT_NE(c, nullptr);
    const RECT& r = c->GetPos();
    kit::HeadlessBackend::Click(hwnd, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    PumpPendingMessages();
  }
  // A click on the check box of a row (it must be in view).
  void TickRow(int i) {
    List()->EnsureVisible(i);
    PumpPendingMessages();
    const RECT r = Row(i)->GetColumnCheckRect(0);
    kit::HeadlessBackend::Click(hwnd, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    PumpPendingMessages();
  }
  // Scrolls the list sideways first, as a person would, when the column's
  // title lies past the list's right edge.
  void Header(const char* name) {
    CControlUI* item = wnd->PaintManager().FindControl(name);
    const int past = item->GetPos().right - List()->GetList()->GetClientArea().right;
    if (past > 0) List()->SetScrollPos(SIZE{List()->GetScrollPos().cx + past, List()->GetScrollPos().cy});
    PumpPendingMessages();
    ClickControl(item);
  }
  int SelectAll() {
    auto* box = Get<CCheckBoxUI>("ChkSelAll");
    return box->GetCheck() ? (box->IsHalf() ? 1 : 2) : 0;
  }
  std::vector<std::string> Column(int c) {
    std::vector<std::string> out;
    for (int i = 0; i < List()->GetCount(); ++i) out.push_back(Row(i)->GetColumnText(c));
    return out;
  }
  CMainWnd* wnd;
  HWND hwnd;
};

TEST(Results, FindsAreGroupedByExtensionUnderTheirTopNodes) {
  apptest::Harness h;
  ResultsPage p(h);
  p.Found({Rec("a.JPEG", 10, 0, 1), Rec("b.jpg", 20, 0, 2), Rec("c.Jpg", 30, 0, 3), Rec("song.mp3", 1, 0, 4),
           Rec("s2.mp3", 1, 0, 5), Rec("w1.wav", 1, 0, 6), Rec("w2.wav", 1, 0, 7), Rec("w3.wav", 1, 0, 8),
           Rec("noext", 1, 0, 9), Rec("notes.txt", 1, 0, 10), Rec("x.ogg", 1, 0, 11)});
  EXPECT_EQ(p.wnd->CurrentPage(), CMainWnd::kRecoverPage);
  auto* photo = p.Get<CTreeNodeUI>("NodePhoto");
  auto* audio = p.Get<CTreeNodeUI>("NodeAudio");
  auto* video = p.Get<CTreeNodeUI>("NodeVideo");
  ASSERT_EQ(photo->GetCountChild(), 1);
  EXPECT_EQ(photo->GetChildNode(0)->GetItemText(), "JPG/JPEG (3)");
  EXPECT_EQ(photo->GetItemText(), h.Text("Messages", "MSG0807") + " (3)");
  ASSERT_EQ(audio->GetCountChild(), 3);
  EXPECT_EQ(audio->GetItemText(), h.Text("Messages", "MSG0808") + " (6)");
  EXPECT_EQ(audio->GetChildNode(0)->GetItemText(), "MP3 Files (2)");
  EXPECT_EQ(audio->GetChildNode(1)->GetItemText(), "OGG Files (1)");
  EXPECT_EQ(audio->GetChildNode(2)->GetItemText(), "WAV Files (3)");
  EXPECT_TRUE(photo->IsVisible());
  EXPECT_FALSE(video->IsVisible());
  // The first node's files are listed and the first row chosen.
  EXPECT_EQ(p.List()->GetCount(), 3);
  EXPECT_EQ(p.List()->GetCurSel(), 0);
  EXPECT_EQ(p.Get<CButtonUI>("BtnRecover")->IsEnabled(), false);
  EXPECT_EQ(p.Get<CControlUI>("SelectedFileInfo")->GetText(), h.Text("Messages", "MSG0803"));

  // A search that found nothing leaves everything hidden and empty.
  p.Found({});
  EXPECT_FALSE(photo->IsVisible());
  EXPECT_FALSE(audio->IsVisible());
  EXPECT_EQ(p.List()->GetCount(), 0);
}

TEST(Results, RowsShowTheirFieldsAndSortByEachColumn) {
  apptest::Harness h;
  ResultsPage p(h);
  // Times of different lengths in text: 9 Jan sorts after 10 Dec by value only.
  const uint64_t jan9 = 133178000000000000ull, dec10 = 133150000000000000ull;
  p.Found({Rec("b.jpg", 300, jan9, 1), Rec("B.JPG", 100, 0, 2), Rec("a.jpg", 200, dec10, 3),
           Rec("dir.jpg", 0, dec10 + 1, 4, 7, true)});
  ASSERT_EQ(p.List()->GetCount(), 4);
  EXPECT_EQ(p.Row(1)->GetColumnText(3), "    ----    ");
  EXPECT_EQ(p.Row(3)->GetColumnText(6), "folder");
  EXPECT_EQ(p.Row(3)->GetColumnText(2), "");
  EXPECT_EQ(p.Row(0)->GetColumnText(6), "jpg");
  EXPECT_EQ(p.Row(1)->GetColumnText(6), "JPG");
  EXPECT_EQ(p.Row(0)->GetColumnText(5), "    ----    ");
  EXPECT_EQ(p.Row(0)->GetColumnText(2), halvo::FormatSize(300));
  EXPECT_EQ(p.Row(0)->GetColumnText(3), halvo::FormatFileTime(jan9));

  struct Case {
    const char* header;
    std::vector<std::string> names;  // after this click
  } cases[] = {
      {"Size", {"b.jpg", "a.jpg", "B.JPG", "dir.jpg"}},      // first click: largest first, folder last
      {"Size", {"dir.jpg", "B.JPG", "a.jpg", "b.jpg"}},
      {"ModifiedTime", {"b.jpg", "dir.jpg", "a.jpg", "B.JPG"}},  // newest first, by value
      {"ModifiedTime", {"B.JPG", "a.jpg", "dir.jpg", "b.jpg"}},
      {"CreatedTime", {"b.jpg", "dir.jpg", "a.jpg", "B.JPG"}},
      {"FileName", {"a.jpg", "b.jpg", "b.jpg", "dir.jpg"}},  // A to Z; b and B equal
      {"FileName", {"dir.jpg", "b.jpg", "b.jpg", "a.jpg"}},
  };
  bool arrowLooked = false;
  for (const Case& c : cases) {
    p.Header(c.header);
    if (std::string(c.header) == "Size" && !arrowLooked) {
      arrowLooked = true;
      // The arrow of a right-aligned column is not covered by its caption: no
      // text pixel (darker than the arrow's own grey) in its strip.
      PumpPendingMessages();
      const RECT size = p.Get<CControlUI>("Size")->GetPos();
      int dark = 0;
      for (int y = size.top; y < size.bottom; ++y)
        for (int x = size.right - 13; x < size.right; ++x) {
          const Color px = h.backend.PixelAt(p.hwnd, x, y);
          if (kit::RedOf(px) < 0x50 && kit::GreenOf(px) < 0x58 && kit::BlueOf(px) < 0x68) ++dark;
        }
      EXPECT_EQ(dark, 0);
    }
    std::vector<std::string> names = p.Column(1);
    if (std::string(c.header) == "FileName")
      for (std::string& n : names) n = halvo::ToLowerAscii(n);
    EXPECT_EQ(names, c.names) << c.header;
  }
  // The type column: folder before jpg ascending.
  p.Header("Type");
  EXPECT_EQ(p.Row(0)->GetColumnText(6), "folder");
  // Only the clicked header shows an arrow.
  EXPECT_NE(p.Get<CControlUI>("Type")->GetBkImage().find("list_header_asc.png"), std::string::npos);
  EXPECT_EQ(p.Get<CControlUI>("FileName")->GetBkImage().find("asc"), std::string::npos);
}

TEST(Results, TicksOfRowsNodesAndSelectAllKeepTheSelection) {
  apptest::Harness h;
  ResultsPage p(h);
  p.Found({Rec("a.jpg", 1024, 0, 1), Rec("b.jpg", 2048, 0, 2), Rec("c.png", 5, 0, 3), Rec("d.mp3", 7, 0, 4),
           Rec("e.avi", 9, 0, 5), Rec("f.avi", 9, 0, 6)});
  CTreeNodeUI* jpg = p.Child("NodePhoto", "JPG");
  CTreeNodeUI* png = p.Child("NodePhoto", "PNG");
  CTreeNodeUI* mp3 = p.Child("NodeAudio", "MP3");
  auto* photo = p.Get<CTreeNodeUI>("NodePhoto");
  ASSERT_TRUE(jpg && png && mp3);
  p.Choose(jpg);
  ASSERT_EQ(p.List()->GetCount(), 2);

  // One row: partly ticked up the tree; the summary counts it.
  p.TickRow(0);
  EXPECT_EQ(p.wnd->m_selectedFiles.size(), 1u);
  EXPECT_EQ(p.SelectAll(), 1);
  EXPECT_TRUE(jpg->GetCheckBox()->IsHalf());
  EXPECT_TRUE(photo->GetCheckBox()->IsHalf() || !photo->GetCheckBox()->GetCheck());
  // The last row: all ticked, not partly.
  p.TickRow(1);
  EXPECT_EQ(p.SelectAll(), 2);
  EXPECT_TRUE(jpg->GetCheckBox()->GetCheck());
  EXPECT_FALSE(jpg->GetCheckBox()->IsHalf());
  EXPECT_TRUE(photo->GetCheckBox()->IsHalf());  // png is still unticked
  EXPECT_TRUE(p.Get<CButtonUI>("BtnRecover")->IsEnabled());
  char expect[128];
  std::snprintf(expect, sizeof expect, h.Text("Messages", "MSG0804").c_str(), halvo::FormatSize(3072).c_str(), 2);
  EXPECT_EQ(p.Get<CControlUI>("SelectedFileInfo")->GetText(), expect);

  // Another node and back: the ticks come back from the selection.
  p.Choose(png);
  EXPECT_EQ(p.SelectAll(), 0);
  EXPECT_EQ(p.Row(0)->GetColumnCheckState(0), 0);
  // Ticking a photo node while png is shown leaves png's rows alone.
  p.Tick(mp3, true);
  EXPECT_EQ(p.Row(0)->GetColumnCheckState(0), 0);
  EXPECT_EQ(p.wnd->m_selectedFiles.size(), 3u);
  p.Choose(jpg);
  EXPECT_EQ(p.Row(0)->GetColumnCheckState(0), 2);
  EXPECT_EQ(p.Row(1)->GetColumnCheckState(0), 2);
  EXPECT_EQ(p.SelectAll(), 2);

  // Untick one row, then the select-all box in its partly state clears them all.
  p.TickRow(0);
  EXPECT_EQ(p.SelectAll(), 1);
  p.ClickControl(p.Get<CControlUI>("ChkSelAll"));
  EXPECT_EQ(p.SelectAll(), 0);
  EXPECT_EQ(p.Row(0)->GetColumnCheckState(0), 0);
  EXPECT_EQ(p.Row(1)->GetColumnCheckState(0), 0);
  EXPECT_EQ(p.wnd->m_selectedFiles.size(), 1u);  // the mp3
  // And once more: every row ticked.
  p.ClickControl(p.Get<CControlUI>("ChkSelAll"));
  EXPECT_EQ(p.SelectAll(), 2);
  EXPECT_EQ(p.wnd->m_selectedFiles.size(), 3u);

  // A top node ticks every file under it and the rows of its shown child.
  p.Tick(photo, true);
  EXPECT_EQ(p.wnd->m_selectedFiles.size(), 4u);
  p.Tick(p.Get<CTreeNodeUI>("NodeVideo"), true);
  EXPECT_EQ(p.wnd->m_selectedFiles.size(), 6u);
  p.Tick(photo, false);
  EXPECT_EQ(p.SelectAll(), 0);
  EXPECT_EQ(p.wnd->m_selectedFiles.size(), 3u);
  EXPECT_TRUE(p.wnd->m_selectedFiles.count(halvo::MakeFileKey(Rec("d.mp3", 7, 0, 4))));
  EXPECT_TRUE(::IsWindow(p.hwnd));
  EXPECT_TRUE(h.backend.DumpPng(p.hwnd, ShotPath("results_page")));
  // The columns past the list's right edge are reached by scrolling sideways.
  ASSERT_GT(p.List()->GetScrollRange().cx, 0);
  p.List()->SetScrollPos(SIZE{p.List()->GetScrollRange().cx, 0});
  PumpPendingMessages();
  EXPECT_EQ(p.Get<CControlUI>("Type")->GetPos().right, p.List()->GetList()->GetClientArea().right);
  EXPECT_TRUE(h.backend.DumpPng(p.hwnd, ShotPath("results_page_right")));
  // Scrolled a little, a row's box still ticks where it is drawn.
  p.List()->SetScrollPos(SIZE{0, 0});
  PumpPendingMessages();
  const RECT unscrolled = p.Row(1)->GetColumnCheckRect(0);
  p.List()->SetScrollPos(SIZE{6, 0});
  PumpPendingMessages();
  EXPECT_EQ(p.Row(1)->GetColumnCheckRect(0).left, unscrolled.left - 6);
  const int before = p.Row(1)->GetColumnCheckState(0);
  p.TickRow(1);
  EXPECT_NE(p.Row(1)->GetColumnCheckState(0), before);
}

TEST(Results, CategoryFolders) {
  struct Case {
    const char* name;
    const char* folder;
  } cases[] = {{"clip.RA", "photo"}, {"song", "others"}, {"movie.rm", "audio"}, {"a.mp", "photo"},
               {"x.JPG", "photo"},   {"v.mkv", "video"}, {"d.pdf", "document"}, {"z.7z", "archive"},
               {"q.xyz", "others"}};
  for (const Case& c : cases) EXPECT_EQ(halvo::GetCategoryFolder(c.name), c.folder) << c.name;
}

// A test's engine: it keeps the recovery window's progress callback.
class TestEngine : public halvo::IFileRecoveryParse {
 public:
  int OpenDisk(int32_t, uint64_t, uint64_t, uint16_t) override { return 0; }
  int SetCallbacks(halvo::ScanProgressCallback, halvo::RecoverProgressCallback recover, void* context,
                   int32_t) override {
    cb_ = recover;
    ctx_ = context;
    return 0;
  }

 protected:
  halvo::RecoverProgressCallback cb_ = nullptr;
  void* ctx_ = nullptr;
};

// An engine that fails a file without the final report, or that waits at its
// first report for the test and is then told to stop.
class StubEngine : public TestEngine {
 public:
  int Recover(const FoundFileRecord*, const std::string& path, int32_t) override {
    ++calls;
    if (!gated) return ERROR_READ_FAULT;
    if (cb_(ctx_, 10, 100, 0, path.c_str())) return RECOVERY_CANCELLED;
    std::unique_lock l(mu);
    cv.wait(l, [&] { return open; });
    l.unlock();
    const int r = cb_(ctx_, 20, 100, 0, path.c_str());
    return r ? r : 0;
  }
  void Open() {
    std::lock_guard g(mu);
    open = true;
    cv.notify_all();
  }
  bool gated = false;
  std::atomic<int> calls{0};
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
};

struct Recovery {
  apptest::Harness h;
  TempDir dir;
  Fixture fx;
  std::unique_ptr<ResultsPage> page;
  std::string out;
  std::string picked;
  bool available = false;
  const std::function<std::string(HWND, const std::string&)> shellPicker = halvo::g_pickRecoveryFolder;

  void Open(FixtureKind kind = FixtureKind::kFat32) {
    HALVO_BUILD_FIXTURE(kind, dir.path(), fx);
    page = std::make_unique<ResultsPage>(h);
    halvo::IFileRecoveryParse* engine;
    if (kind == FixtureKind::kNtfs)
      engine = new halvo::CFastNtfsRecovery;
    else
      engine = new halvo::CFastFatRecovery;
    ASSERT_EQ(engine->OpenImage(fx.image, kImageKey), 0);
    ASSERT_EQ(engine->Scan(nullptr), 0);
    halvo::FoundFileList found;
    engine->SearchByExtension(halvo::WildcardToRegex(halvo::BuildFilterString()), found);
    auto* target = new halvo::ScanTarget;
    target->ImagePath = fx.image;
    target->ImageKey = kImageKey;
    target->Engine = engine;
    page->wnd->m_scanTargets.push_back(target);
    page->Found(found);
    halvo::g_pickRecoveryFolder = [this](HWND, const std::string& title) {
      picked = title;
      return out;
    };
    available = true;
  }
  ~Recovery() { halvo::g_pickRecoveryFolder = shellPicker; }
  // A further source, read by `engine` (owned by the page from now on).
  void AddEngine(halvo::IFileRecoveryParse* engine, uint16_t key) {
    auto* target = new halvo::ScanTarget;
    target->ImageKey = key;
    target->ImagePath = fx.image;
    target->Engine = engine;
    page->wnd->m_scanTargets.push_back(target);
  }
  // Recovers into `d` when it lies on another disk than the image.
  bool UseOtherDisk(const OtherDiskDir& d) {
    if (d.path.empty() || halvo::FolderOnTargetDisk(d.path, *page->wnd->m_scanTargets[0])) return false;
    out = d.path;
    return true;
  }
  void TickEverything() {
    for (const char* top : {"NodePhoto", "NodeAudio", "NodeVideo"}) page->Tick(page->Get<CTreeNodeUI>(top), true);
  }
};

class RecoveryOf : public ::testing::TestWithParam<FixtureKind> {};

TEST_P(RecoveryOf, EveryTickedFileIsWrittenIntoItsCategoryFolder) {
  Recovery r;
  r.Open(GetParam());
  if (!r.available) return;
  OtherDiskDir outDir;
  if (!r.UseOtherDisk(outDir)) GTEST_SKIP() << "no folder on another disk than " << r.fx.image;
  r.out += "/";  // a trailing separator is dropped
  // A file of a source that has no engine any more, and one that fails without a report.
  auto* stub = new StubEngine;
  r.AddEngine(stub, 2000);
  r.TickEverything();
  const size_t real = r.page->wnd->m_selectedFiles.size();
  ASSERT_GT(real, 5u);
  // A file already there: the recovered one takes "(1)". FAT's deleted short
  // name has lost its first character ("!hoto1.jpg"), NTFS keeps it.
  std::string taken;
  for (const auto& entry : r.page->wnd->m_selectedFiles) {
    const std::string name = entry.second.Name;
    if (name.size() == 10 && name.compare(1, 9, "hoto1.jpg") == 0) taken = name;
  }
  ASSERT_FALSE(taken.empty());
  const std::string numbered = taken.substr(0, 6) + "(1).jpg";
  fs::create_directories(outDir / "photo");
  halvo::test::WriteFile(outDir / ("photo/" + taken), "older");
  r.page->wnd->SetFileSelected(Rec("gone.jpg", 5, 0, 1, 3000), true);
  r.page->wnd->SetFileSelected(Rec("bad.jpg", 5, 0, 1, 2000), true);

  apptest::Driver driver;
  int rows = 0, failedRows = 0, done = 0, failed = 0;
  std::string firstStatus, firstTip;
  bool redFirst = false;
  WhenFinished(driver, [&](halvo::CRecoverProcessWnd* w) {
    auto* list = dynamic_cast<CListUI*>(w->PaintManager().FindControl("DetailList"));
    rows = list->GetCount();
    for (int i = 0; i < rows; ++i)
      if (static_cast<CListImageTextElementUI*>(list->GetItemAt(i))->GetColumnText(1) != "Success") ++failedRows;
    auto* first = static_cast<CListImageTextElementUI*>(list->GetItemAt(0));
    firstStatus = first->GetColumnText(1);
    firstTip = first->GetToolTip();
    redFirst = first->GetRowTextColor() == 0xFFFF0000;
    done = w->DoneCount();
    failed = w->FailedCount();
    apptest::ClickControl(w, "DetailBtn");
    PumpPendingMessages();
    EXPECT_TRUE(w->DetailShown());
    EXPECT_TRUE(r.h.backend.DumpPng(w->GetHWND(), ShotPath("recovery_window_detail")));
    apptest::ClickControl(w, "DetailBtn");
    PumpPendingMessages();
    RECT rc;
    ::GetClientRect(w->GetHWND(), &rc);
    EXPECT_EQ(rc.right - rc.left, 500);
    EXPECT_EQ(rc.bottom - rc.top, 240);
    EXPECT_TRUE(r.h.backend.DumpPng(w->GetHWND(), ShotPath("recovery_window")));
    apptest::ClickControl(w, "FinishBtn");
  });
  // Source and destination on different disks: no question.
  r.page->ClickControl(r.page->Get<CControlUI>("BtnRecover"));
  EXPECT_EQ(r.picked, "Select location for recovery");
  EXPECT_EQ(done, static_cast<int>(real) + 2);
  EXPECT_EQ(failed, 2);
  EXPECT_EQ(rows, static_cast<int>(real) + 1);  // the file without an engine has no row
  EXPECT_EQ(failedRows, 1);
  EXPECT_TRUE(redFirst);
  EXPECT_NE(firstStatus, "Success");
  // The reason is cut in its column; the tooltip holds it whole.
  EXPECT_NE(firstTip.find("\n" + firstStatus), std::string::npos) << firstTip;
  EXPECT_EQ(stub->calls, 1);

  // Byte for byte, each in its category folder.
  std::map<std::string, int> written;
  for (const halvo::test::FixtureFile* f : r.fx.DeletedFiles()) {
    const std::string ext = halvo::ToLowerAscii(f->image_path.substr(f->image_path.rfind('.') + 1));
    const std::string folder = halvo::GetCategoryFolder(f->image_path.c_str());
    if (folder != "photo" && folder != "audio" && folder != "video") continue;
    if (!halvo::g_typeFilterExtensions.count(ext)) continue;
    const std::string data = halvo::test::ReadFile(f->original);
    bool match = false;
    for (const auto& e : fs::directory_iterator(outDir / folder))
      if (e.file_size() == data.size() && halvo::test::ReadFile(e.path().string()) == data) match = true;
    // A fast FAT pass reads a file's clusters as one run; NTFS has the run list.
    const bool runLost = GetParam() != FixtureKind::kNtfs && f->HasTag("interleaved");
    EXPECT_TRUE(match || runLost) << f->image_path;
    ++written[folder];
  }
  EXPECT_GT(written["photo"], 0);
  EXPECT_EQ(halvo::test::ReadFile(outDir / ("photo/" + taken)), "older");
  EXPECT_TRUE(fs::exists(outDir / ("photo/" + numbered)));
  EXPECT_FALSE(fs::exists(outDir / "others"));
}

// Writing beside an image cannot touch its contents: no question. Writing into a
// mount of the image itself (here through ntfs-3g) would damage what is being
// recovered: asked first, and nothing is written before the answer.
TEST_P(RecoveryOf, ADestinationOnAMountOfTheScannedImageAsksFirst) {
  Recovery r;
  r.Open(GetParam());
  if (!r.available) return;
  r.out = r.dir / "out";
  fs::create_directories(r.out);
  r.page->Tick(r.page->Get<CTreeNodeUI>("NodeAudio"), true);
  ASSERT_FALSE(r.page->wnd->m_selectedFiles.empty());
  EXPECT_FALSE(halvo::FolderOnTargetDisk(r.out, *r.page->wnd->m_scanTargets[0]));

  apptest::Driver driver;
  std::string asked;
  bool windowOpened = false;
  // Whichever comes: a question (answered no) or the finished recovery.
  std::function<void()> step = [&] {
    if (auto* box = dynamic_cast<halvo::CMessageBox*>(apptest::FocusedWindow())) {
      asked = apptest::TextOf(box, "message");
      return apptest::ClickControl(box, "cancelbtn");
    }
    auto* w = apptest::RecoveryWindow();
    CControlUI* finish = w ? w->PaintManager().FindControl("FinishBtn") : nullptr;
    if (!finish || !finish->IsVisible() || finish->GetPos().IsEmpty()) return driver.Later(step);
    windowOpened = true;
    apptest::ClickControl(w, "closebtn");
  };
  driver.Later(step);
  r.page->ClickControl(r.page->Get<CControlUI>("BtnRecover"));
  EXPECT_EQ(asked, "");
  EXPECT_TRUE(windowOpened);
  EXPECT_TRUE(fs::exists(fs::path(r.out) / "audio"));
  fs::remove_all(r.out);

  if (GetParam() != FixtureKind::kNtfs) return;  // no FAT driver to mount it with here
  if (::geteuid() != 0 || !halvo::test::HaveTool("ntfs-3g"))
    GTEST_SKIP() << "mounting the image needs root and ntfs-3g";
  const std::string mnt = r.dir / "mnt";
  fs::create_directories(mnt);
  if (halvo::test::RunCommand("ntfs-3g '" + r.fx.image + "' '" + mnt + "' > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "FUSE mount refused";
  struct Unmount {
    std::string at;
    ~Unmount() { halvo::test::RunCommand("umount '" + at + "' > /dev/null 2>&1"); }
  } unmount{mnt};
  // A folder not made yet is judged by the nearest one that is.
  r.out = mnt + "/rescued/cards";
  ASSERT_TRUE(halvo::FolderOnTargetDisk(r.out, *r.page->wnd->m_scanTargets[0]));
  asked.clear();
  windowOpened = false;
  driver.Later(step);
  r.page->ClickControl(r.page->Get<CControlUI>("BtnRecover"));
  EXPECT_EQ(asked, r.h.Text("Messages", "MSG0805"));
  EXPECT_FALSE(windowOpened);
  EXPECT_FALSE(fs::exists(mnt + "/rescued"));
}

// An engine that sends the reports its script gives for a file's name, then
// returns the script's result.
class ScriptedEngine : public TestEngine {
 public:
  struct Script {
    std::vector<std::pair<int, int>> reports;  // percent, error
    int result;
  };
  int Recover(const FoundFileRecord* record, const std::string& path, int32_t) override {
    const Script& script = scripts.at(record->Name);
    for (auto [percent, error] : script.reports) cb_(ctx_, percent, 100, error, path.c_str());
    return script.result;
  }
  std::map<std::string, Script> scripts;
};

// A row says "Success" only for a file that is whole, closed and inside the chosen
// folder: a link planted at the category folder is passed by for "photo(1)", a
// close that fails there fails the row, and an engine's final outcome (a failed
// close after its last report, a cut image) is what its row says.
TEST_P(RecoveryOf, EachRowShowsHowItsCopyEnded) {
  Recovery r;
  r.Open(GetParam());
  if (!r.available) return;
  OtherDiskDir outDir;
  if (!r.UseOtherDisk(outDir)) GTEST_SKIP() << "no folder on another disk than " << r.fx.image;
  TempDir elsewhere;
  ASSERT_EQ(::symlink(elsewhere.path().c_str(), (outDir / "photo").c_str()), 0);
  auto* scripted = new ScriptedEngine;
  scripted->scripts = {
      {"late.jpg", {{{50, 0}, {100, 0}}, ERROR_READ_FAULT}},
      {"cut.jpg", {{{100, ERROR_SECTOR_NOT_FOUND}}, ERROR_SECTOR_NOT_FOUND}},
      {"short.jpg", {{{100, ERROR_HANDLE_EOF}}, ERROR_HANDLE_EOF}},
      {"lost.jpg", {{{100, ERROR_UNRECOGNIZED_VOLUME}}, ERROR_UNRECOGNIZED_VOLUME}},
      {"whole.jpg", {{{100, 0}}, 0}},
  };
  r.AddEngine(scripted, 3000);
  r.TickEverything();
  const size_t real = r.page->wnd->m_selectedFiles.size();
  uint32_t number = 1;
  for (const auto& entry : scripted->scripts)
    r.page->wnd->SetFileSelected(Rec(entry.first.c_str(), 5, 0, number++, 3000), true);

  halvo::test::CloseFailuresUnder failing(outDir / "photo(1)", ERROR_WRITE_FAULT);
  apptest::Driver driver;
  std::map<std::string, std::string> rows;
  int failed = 0;
  WhenFinished(driver, [&](halvo::CRecoverProcessWnd* w) {
    auto* list = dynamic_cast<CListUI*>(w->PaintManager().FindControl("DetailList"));
    for (int i = 0; i < list->GetCount(); ++i) {
      auto* row = static_cast<CListImageTextElementUI*>(list->GetItemAt(i));
      rows[row->GetColumnText(0)] = row->GetColumnText(1);
    }
    failed = w->FailedCount();
    apptest::ClickControl(w, "DetailBtn");
    PumpPendingMessages();
    EXPECT_TRUE(r.h.backend.DumpPng(w->GetHWND(), ShotPath(std::string("recovery_outcomes_") +
                                                           halvo::test::FixtureKindName(GetParam()))));
    apptest::ClickControl(w, "FinishBtn");
  });
  r.page->ClickControl(r.page->Get<CControlUI>("BtnRecover"));

  EXPECT_EQ(rows.size(), real + scripted->scripts.size());
  std::vector<std::string> outside;
  for (const auto& e : fs::recursive_directory_iterator(elsewhere.path())) outside.push_back(e.path().string());
  EXPECT_TRUE(outside.empty()) << outside.size() << " files written through the link, first " << outside[0];
  int photos = 0, failedRows = 0;
  for (const auto& [path, status] : rows) {
    const std::string name = path.substr(path.rfind('/') + 1);
    if (status != "Success") ++failedRows;
    if (scripted->scripts.count(name)) continue;
    if (path.rfind(outDir / "photo(1)/", 0) == 0) {
      ++photos;
      EXPECT_EQ(status, halvo::WinErrorText(ERROR_WRITE_FAULT)) << path;
    } else {
      EXPECT_EQ(path.rfind(outDir / "photo/", 0), std::string::npos) << path;
      EXPECT_EQ(status, "Success") << path;
    }
  }
  EXPECT_GT(photos, 0);
  EXPECT_EQ(failed, failedRows);
  EXPECT_EQ(rows[outDir / "photo/late.jpg"], halvo::WinErrorText(ERROR_READ_FAULT));
  EXPECT_EQ(rows[outDir / "photo/cut.jpg"], "The disk or image ends before this file does.");
  EXPECT_EQ(rows[outDir / "photo/short.jpg"], "The file's data on the disk ends before its full size.");
  EXPECT_EQ(rows[outDir / "photo/lost.jpg"], "The volume this file was on is not known: its data cannot be found.");
  EXPECT_EQ(rows[outDir / "photo/whole.jpg"], "Success");
}

TEST_P(RecoveryOf, CancelConfirmedStopsTheWorkAtItsNextReport) {
  Recovery r;
  r.Open(GetParam());
  if (!r.available) return;
  OtherDiskDir outDir;
  if (!r.UseOtherDisk(outDir)) GTEST_SKIP() << "no folder on another disk than " << r.fx.image;
  auto* stub = new StubEngine;
  stub->gated = true;
  r.AddEngine(stub, 1);  // before the image's files in key order
  r.TickEverything();
  r.page->wnd->SetFileSelected(Rec("first.jpg", 5, 0, 1, 1), true);

  apptest::Driver driver;
  std::string question;
  std::function<void()> cancel = [&] {
    auto* w = apptest::RecoveryWindow();
    if (!w || stub->calls == 0) return driver.Later(cancel);
    apptest::ClickControl(w, "CancelBtn");
    WhenAsked(driver, [&](halvo::CMessageBox* box) {
      question = apptest::TextOf(box, "message");
      stub->Open();
      apptest::ClickControl(box, "okbtn");
    });
  };
  driver.Later(cancel);
  r.page->ClickControl(r.page->Get<CControlUI>("BtnRecover"));
  EXPECT_EQ(question, r.h.Text("Messages", "MSG1103"));
  EXPECT_EQ(stub->calls, 1);
  // Nothing after the cancelled file was written.
  EXPECT_TRUE(fs::is_empty(outDir.path));
}

INSTANTIATE_TEST_SUITE_P(Images, RecoveryOf, ::testing::Values(FixtureKind::kFat32, FixtureKind::kNtfs),
                         [](const auto& info) { return std::string(halvo::test::FixtureKindName(info.param)); });

}  // namespace
