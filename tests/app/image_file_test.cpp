// Image files loaded through the open dialog (its answers scripted): their rows
// under "Image File", the files that cannot be scanned, and carved media of a
// loaded card with no file system taken through the deep scan, the search, the
// results page and the recovery window into their category folders.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "app/main_wnd.h"
#include "app/recover_process_wnd.h"
#include "app/shell_dialog.h"
#include "app/text_format.h"
#include "catalogue/scan_session.h"
#include "common/text.h"
#include "controls/file_tree_ui.h"
#include "controls/list_image_text_element_ui.h"
#include "kit/list_ui.h"
#include "kit/option_ui.h"
#include "kit/tree_node_ui.h"
#include "tests/app/app_harness.h"
#include "tests/app/recovery_steps.h"
#include "tests/engines/fat_test_support.h"
#include "tests/support/command.h"
#include "tests/support/loop_device.h"
#include "tests/support/media_files.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using halvo::CMainWnd;

// The main window over no disk at all (an empty drive map), its dialogs
// answered from a file, its scans kept in a store of the test's own.
struct ImageWindow {
  explicit ImageWindow(apptest::Harness& h)
      : answers((h.dir / "answers.txt").string()), noDrives("HALVO_DRIVE_MAP", ""),
        script("HALVO_DIALOG_ANSWERS", answers) {
    halvo::ResetShellDialogAnswers();
    wnd = new CMainWnd;
    hwnd = wnd->Create(0, halvo::kMainWndTitle, 0x10CF0000u, 0x60000u, 0, 0, 1000, 650);
    PumpPendingMessages();
    wnd->ShowScanPage();
    PumpPendingMessages();
  }
  ~ImageWindow() {
    if (::IsWindow(hwnd)) ::DestroyWindow(hwnd);
    EXPECT_EQ(0, CPaintManagerUI::MessageLoop());
    halvo::ResetShellDialogAnswers();
  }
  // What the dialogs answer from now on, one line each ("" cancels).
  void Answer(const std::vector<std::string>& lines) {
    std::ofstream out(answers);
    for (const std::string& l : lines) out << l << "\n";
    halvo::ResetShellDialogAnswers();
  }
  CListUI* List() { return wnd->m_diskList; }
  void Select(CControlUI* row) {
    List()->SelectItem(List()->GetItemIndex(row), false);
    PumpPendingMessages();
  }
  // The text of a cell's label.
  std::string Cell(CControlUI* row, int column) {
    CControlUI* c = wnd->m_diskList->GetSubItem(List()->GetItemIndex(row), column);
    while (auto* box = dynamic_cast<CContainerUI*>(c)) c = box->GetItemAt(box->GetCount() - 1);
    return c ? c->GetText() : "<none>";
  }
  // Scans the chosen row; the text of the message box it shows, answered with OK.
  std::string ScanAnsweringOk() {
    apptest::Driver driver;
    std::string asked;
    apptest::WhenAsked(driver, [&](halvo::CMessageBox* box) {
      asked = apptest::TextOf(box, "message");
      apptest::ClickControl(box, "okbtn");
    });
    wnd->OnScan();
    PumpPendingMessages();
    return asked;
  }
  CControlUI* GroupRow() { return wnd->m_imageGroupNode ? wnd->m_imageGroupNode->Row() : nullptr; }
  halvo::ScanTarget* TargetOf(CControlUI* row) { return reinterpret_cast<halvo::ScanTarget*>(row->GetTag()); }

  halvo::test::PrivateStore store;
  std::string answers;
  halvo::test::ScopedEnv noDrives, script;
  CMainWnd* wnd;
  HWND hwnd;
};

TEST(ImageFile, LoadedFilesAreListedUnderTheirGroupAndTheUnreadableOnesAreRefusedAtTheScan) {
  apptest::Harness h;
  halvo::test::TempDir dir;
  const std::string card = dir / "card.img";
  halvo::test::WriteFile(card, std::string(64 * 1024, '\0'));
  const std::string tiny = dir / "tiny.img";
  halvo::test::WriteFile(tiny, std::string(4096, '\0'));
  const std::string folder = dir / "folder.img";
  fs::create_directories(folder);
  const std::string gone = dir / "gone.img";
  ImageWindow m(h);
  m.Answer({card, "", card, gone, folder, tiny});

  m.wnd->OnLoadImage();
  ASSERT_NE(m.GroupRow(), nullptr);
  EXPECT_EQ(m.Cell(m.GroupRow(), 0), "Image File");
  EXPECT_EQ(m.GroupRow()->GetUserData(), "ImageFile");
  ASSERT_EQ(m.wnd->m_mediumRows.size(), 1u);
  CControlUI* first = m.wnd->m_mediumRows[0];
  EXPECT_EQ(m.Cell(first, 0), "card.img");
  EXPECT_EQ(m.Cell(first, 2), halvo::FormatSize(64 * 1024));
  EXPECT_EQ(m.TargetOf(first)->ImagePath, card);
  EXPECT_EQ(m.TargetOf(first)->ImageKey, 1001);
  EXPECT_EQ(m.TargetOf(first)->Volume, nullptr);
  // A cancelled dialog adds nothing; the same file again is a second row.
  m.wnd->OnLoadImage();
  EXPECT_EQ(m.wnd->m_mediumRows.size(), 1u);
  m.wnd->OnLoadImage();
  ASSERT_EQ(m.wnd->m_mediumRows.size(), 2u);
  EXPECT_EQ(m.TargetOf(m.wnd->m_mediumRows[1])->ImageKey, 1002);
  for (int i = 0; i < 3; ++i) m.wnd->OnLoadImage();
  ASSERT_EQ(m.wnd->m_mediumRows.size(), 5u);
  EXPECT_EQ(m.wnd->m_imageGroupNode->children.size(), 5u);
  EXPECT_EQ(m.Cell(m.wnd->m_mediumRows[2], 2), halvo::FormatSize(0));  // no size to read

  // Chosen, a row shows its path and size in the panel.
  m.Select(first);
  EXPECT_TRUE(m.wnd->m_sourceChosen);
  EXPECT_EQ(apptest::TextOf(m.wnd, "Label1"), h.Text("Messages", "MSG0209") + " " + card);

  struct Case {
    const char* what;
    size_t row;
    int32_t deep;
  } cases[] = {
      {"a file that has gone", 2, 1},
      {"a folder", 3, 1},
      {"a file shorter than 16 KiB, fast scan", 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m.Select(m.wnd->m_mediumRows[c.row]);
    m.wnd->m_deepScan = c.deep;
    EXPECT_EQ(m.ScanAnsweringOk(), h.Text("Messages", "MSG0504"));
    EXPECT_EQ(m.TargetOf(m.wnd->m_mediumRows[c.row])->Engine, nullptr);
    EXPECT_EQ(m.wnd->CurrentPage(), CMainWnd::kScanPage);
  }
}

// A scan that cannot start drops the finds of the one before: the type tree,
// the file list and the results tab go with them, so nothing left on show
// points into what was dropped.
TEST(ImageFile, AScanThatCannotStartClearsTheResultsOfTheOneBefore) {
  apptest::Harness h;
  halvo::test::TempDir dir;
  const std::string photo = halvo::test::MakeMedia(dir, "a.jpg", "/usr/bin/convert -seed 1 -size 64x48 plasma:fractal {out}");
  if (photo.empty()) GTEST_SKIP() << "needs ImageMagick";
  // A card with no file system: one photo between zeros.
  std::string card(2048 * 512, '\0');
  const std::string bytes = halvo::test::ReadFile(photo);
  ASSERT_LT(64 * 512 + bytes.size(), card.size());
  card.replace(64 * 512, bytes.size(), bytes);
  const std::string first = dir / "first.img", second = dir / "second.img";
  halvo::test::WriteFile(first, card);
  halvo::test::WriteFile(second, card);
  ImageWindow m(h);
  m.Answer({first, second});
  m.wnd->OnLoadImage();
  m.wnd->OnLoadImage();
  ASSERT_EQ(m.wnd->m_mediumRows.size(), 2u);
  m.Select(m.wnd->m_mediumRows[0]);
  m.wnd->m_deepScan = 1;
  m.wnd->OnScan();
  PumpPendingMessages();
  ASSERT_EQ(m.wnd->CurrentPage(), CMainWnd::kRecoverPage);
  ASSERT_FALSE(m.wnd->m_foundFiles.empty());
  ASSERT_TRUE(m.wnd->m_nodePhoto->IsHasChild());
  ASSERT_GT(m.wnd->m_fileList->GetCount(), 0);

  // Back to the disks; the second image has gone by the time it is scanned.
  m.wnd->OnPrev();
  PumpPendingMessages();
  fs::remove(second);
  m.Select(m.wnd->m_mediumRows[1]);
  EXPECT_EQ(m.ScanAnsweringOk(), h.Text("Messages", "MSG0504"));
  EXPECT_TRUE(m.wnd->m_foundFiles.empty());
  for (CTreeNodeUI* top : {m.wnd->m_nodePhoto, m.wnd->m_nodeAudio, m.wnd->m_nodeVideo}) {
    EXPECT_FALSE(top->IsHasChild()) << top->GetName();
    EXPECT_FALSE(top->IsVisible()) << top->GetName();
  }
  EXPECT_EQ(m.wnd->m_fileList->GetCount(), 0);
  EXPECT_EQ(m.wnd->m_fileList->GetTag(), 0u);
  EXPECT_FALSE(m.wnd->m_tabRecover->IsEnabled());
  // The results tab and whatever the tree still holds, as a person would try them.
  m.wnd->m_tabRecover->Selected(true);
  PumpPendingMessages();
  for (int i = 0; i < m.wnd->m_typeTree->GetCount(); ++i) {
    m.wnd->m_typeTree->SelectItem(i, false, true);
    PumpPendingMessages();
  }
  EXPECT_EQ(m.wnd->m_fileList->GetCount(), 0);
  EXPECT_TRUE(m.wnd->m_selectedFiles.empty());
}

// Carved files are named by their first sector.
std::string CarvedName(uint64_t sector, const char* ext) { return std::to_string(sector) + "." + ext; }

// The answer to the question whether to take up the scan made a moment before.
class CarvedRecovery : public ::testing::TestWithParam<const char*> {};

TEST_P(CarvedRecovery, MediaOfALoadedCardAreWrittenWholeIntoTheirFolders) {
  std::string out;
  if (halvo::test::CaptureCommand("command -v ffmpeg >/dev/null && command -v sox >/dev/null", out) != 0)
    GTEST_SKIP() << "needs ffmpeg and sox";
  apptest::Harness h;
  halvo::test::TempDir dir;
  struct Placed {
    const char* name;
    const char* command;
    uint64_t sector;
    const char* folder;
    std::string bytes;
  } placed[] = {
      {"a.jpg", "/usr/bin/convert -seed 1 -size 64x48 plasma:fractal {out}", 64, "photo", ""},
      {"a.wav", "sox -n -r 8000 -c 1 -b 16 {out} synth 0.5 sine 440", 512, "audio", ""},
      {"a.avi", "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc=size=64x48:rate=25:duration=1 {out}",
       2048, "video", ""},
  };
  // A card with no file system: the three files between zeros, each at the start of a sector.
  std::string card(8192 * 512, '\0');
  for (Placed& p : placed) {
    const std::string made = halvo::test::MakeMedia(dir, p.name, p.command);
    ASSERT_FALSE(made.empty());
    p.bytes = halvo::test::ReadFile(made);
    ASSERT_LT(p.sector * 512 + p.bytes.size(), card.size());
    card.replace(p.sector * 512, p.bytes.size(), p.bytes);
  }
  const std::string image = dir / "card.img";
  halvo::test::WriteFile(image, card);

  ImageWindow m(h);
  apptest::OtherDiskDir dest;
  // The same card twice: its finds come twice, under the same names.
  m.Answer({image, image, dest.path});
  m.wnd->OnLoadImage();
  m.wnd->OnLoadImage();
  ASSERT_EQ(m.wnd->m_mediumRows.size(), 2u);
  if (dest.path.empty() || halvo::FolderOnTargetDisk(dest.path, *m.TargetOf(m.wnd->m_mediumRows[0])))
    GTEST_SKIP() << "no folder on another disk than " << image;

  // The group row scans every loaded image, once a medium has been chosen.
  m.Select(m.wnd->m_mediumRows[0]);
  m.Select(m.GroupRow());
  m.wnd->m_deepScan = 1;
  // The second row is the same file, so its scan is offered for taking up.
  apptest::Driver asker;
  std::string asked;
  apptest::WhenAsked(asker, [&](halvo::CMessageBox* box) {
    asked = apptest::TextOf(box, "message");
    apptest::ClickControl(box, GetParam());
  });
  m.wnd->OnScan();
  PumpPendingMessages();
  EXPECT_EQ(asked, h.Text("Messages", "MSG1206"));
  ASSERT_EQ(m.wnd->CurrentPage(), CMainWnd::kRecoverPage);
  std::multiset<std::string> found;
  for (const halvo::FoundFileRecord& r : m.wnd->m_foundFiles)
    found.insert(std::string(r.Name, ::strnlen(r.Name, sizeof r.Name)));
  std::multiset<std::string> want;
  for (const Placed& p : placed)
    for (int copy = 0; copy < 2; ++copy) want.insert(CarvedName(p.sector, p.name + 2));
  EXPECT_EQ(found, want);
  // A "no" for the second row starts it in a folder of its own: the first row's
  // catalogues and saved scan stay where they are.
  std::set<std::string> saved;
  for (const halvo::ScanSessionRecord& r : halvo::GetScanSessionManager().Sessions()) {
    saved.insert(halvo::SessionFolderOf(r));
    std::string name;
    EXPECT_EQ(halvo::CScanSessionManager::FindFileInFolder(halvo::SessionFolderOf(r), halvo::kCatalogueFileType, name), 0);
  }
  EXPECT_EQ(saved.size(), std::string(GetParam()) == "okbtn" ? 1u : 2u);

  for (const char* top : {"NodePhoto", "NodeAudio", "NodeVideo"}) {
    auto* node = dynamic_cast<CTreeNodeUI*>(m.wnd->PaintManager().FindControl(top));
    ASSERT_NE(node, nullptr);
    node->GetCheckBox()->Selected(false, false);
    node->GetCheckBox()->Selected(true, true);
    PumpPendingMessages();
  }
  ASSERT_EQ(m.wnd->m_selectedFiles.size(), want.size());

  // The desktop's opener stands in, first on the path, as a script that tells what it was given.
  const std::string opened = dir / "opened";
  ASSERT_EQ(::mkfifo(opened.c_str(), 0600), 0);
  const int openedFd = ::open(opened.c_str(), O_RDWR | O_NONBLOCK);  // neither side blocks opening it
  ASSERT_GE(openedFd, 0);
  fs::create_directories(dir / "bin");
  std::ofstream(dir / "bin/xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << opened << "'\n";
  fs::permissions(dir / "bin/xdg-open", fs::perms::owner_all);
  const char* oldPath = std::getenv("PATH");
  halvo::test::ScopedEnv path("PATH", (dir / "bin") + ":" + (oldPath ? oldPath : "/usr/bin:/bin"));

  apptest::Driver driver;
  std::vector<std::pair<std::string, std::string>> rows;
  int done = -1, failed = -1;
  std::string recovered;
  apptest::WhenFinished(driver, [&](halvo::CRecoverProcessWnd* w) {
    auto* list = dynamic_cast<CListUI*>(w->PaintManager().FindControl("DetailList"));
    for (int i = 0; list && i < list->GetCount(); ++i) {
      auto* row = static_cast<CListImageTextElementUI*>(list->GetItemAt(i));
      rows.emplace_back(row->GetColumnText(0), row->GetColumnText(1));
    }
    done = w->DoneCount();
    failed = w->FailedCount();
    recovered = apptest::TextOf(w, "recovered");
    apptest::ClickControl(w, "OpenBtn");
    apptest::ClickControl(w, "FinishBtn");
  });
  apptest::ClickControl(m.wnd, "BtnRecover");
  PumpPendingMessages();
  EXPECT_EQ(done, static_cast<int>(want.size()));
  EXPECT_EQ(failed, 0);
  char figures[256];
  std::snprintf(figures, sizeof figures, h.Text("Messages", "MSG1102").c_str(), done, done, done, 0);
  EXPECT_EQ(recovered, figures);
  // Open Folder hands the destination to the desktop.
  EXPECT_EQ(apptest::ReadLineFrom(openedFd), dest.path);
  ::close(openedFd);

  // Each carved file holds exactly the original's bytes, the second one under "(1)".
  std::set<std::string> written;
  for (const Placed& p : placed) {
    const std::string stem = std::to_string(p.sector);
    for (const std::string& name : {CarvedName(p.sector, p.name + 2), stem + "(1)." + (p.name + 2)}) {
      const std::string path = dest / (std::string(p.folder) + "/" + name);
      EXPECT_EQ(halvo::test::ReadFile(path), p.bytes) << path;
      written.insert(path);
    }
  }
  std::set<std::string> listed;
  for (const auto& [path, status] : rows) {
    EXPECT_EQ(status, "Success") << path;
    listed.insert(path);
  }
  EXPECT_EQ(listed, written);
  size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(dest.path)) files += e.is_regular_file();
  EXPECT_EQ(files, written.size());
}

INSTANTIATE_TEST_SUITE_P(Answers, CarvedRecovery, ::testing::Values("okbtn", "cancelbtn"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
