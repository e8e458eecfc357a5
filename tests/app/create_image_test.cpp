// Disk images from the main window: a mapped drive's entry copied into an image
// file through the progress window, the checks that send the user back to the
// save dialog, the refusals of sources that have no disk, and the question to
// scan the new image, asked whenever some of it was written.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include <unistd.h>

#include "app/create_image_wnd.h"
#include "app/main_wnd.h"
#include "app/progress_wnd.h"
#include "engines/recovery_engine_factory.h"
#include "kit/option_ui.h"
#include "tests/app/app_harness.h"
#include "tests/engines/fat_test_support.h"
#include "tests/support/command.h"
#include "tests/support/loop_device.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using halvo::CMainWnd;

constexpr int kMappedDisk = 40;
constexpr uint64_t kImageBytes = 2 * 1024 * 1024;

// Answers every message box as it comes, recording its text: OK unless the text
// is listed in `sayNo`.
struct BoxAnswerer {
  BoxAnswerer(apptest::Driver& d) : driver(d) { Arm(); }
  void Arm() {
    driver.Later([this] {
      if (done) return;
      WindowImplBase* w = apptest::FocusedWindow();
      // Each box once: its click is still on its way while later steps run.
      CControlUI* ok = apptest::Find(w, "okbtn");
      const bool laidOut = ok && ok->GetPos().right > ok->GetPos().left;
      if (w && laidOut && std::string(w->GetWindowClassName()) == "UIMessageBox" && w->GetHWND() != lastBox) {
        lastBox = w->GetHWND();
        const std::string text = apptest::TextOf(w, "message");
        seen.push_back(text);
        if (onSeen) onSeen(text);
        apptest::ClickControl(w, sayNo.count(text) ? "cancelbtn" : "okbtn");
      }
      Arm();
    });
  }
  apptest::Driver& driver;
  std::vector<std::string> seen;
  std::set<std::string> sayNo;
  std::function<void(const std::string&)> onSeen;  // before the box is answered
  bool done = false;
  HWND lastBox = 0;
  apptest::Harness* harness = nullptr;
  std::string shot;
};

struct ImageMain {
  explicit ImageMain(apptest::Harness& h)
      : harness(h), map("HALVO_DRIVE_MAP", std::to_string(kMappedDisk) + "=" + disk), home("HOME", dir.path()) {
    // A card of patterned sectors, so a copy out of place would show.
    {
      std::ofstream out(disk, std::ios::binary);
      for (uint64_t i = 0; i < kImageBytes / 4; ++i) {
        const uint32_t v = static_cast<uint32_t>(i * 2654435761u);
        out.write(reinterpret_cast<const char*>(&v), 4);
      }
    }
    wnd = new CMainWnd;
    hwnd = wnd->Create(0, halvo::kMainWndTitle, 0x10CF0000u, 0x60000u, 0, 0, 800, 500);
    PumpPendingMessages();
    // The rows below stand for the disk list; the one the window listed itself goes.
    wnd->m_diskGroups.clear();
    wnd->m_mediumRows.clear();
    wnd->m_diskList->RemoveAll();
    wnd->m_imageGroupNode = nullptr;
    wnd->FreeScanTargets();
    wnd->m_mode = 1;
    auto* target = new halvo::ScanTarget;
    target->Volume = new halvo::VolumeInfo{};
    target->Volume->DriveLetter = 3;
    target->Volume->DiskNumber = kMappedDisk;
    target->Volume->SectorCount = kImageBytes / 512;
    target->Volume->TotalBytes = kImageBytes;
    std::u16string fs = u"FAT16";
    std::copy(fs.begin(), fs.end(), target->Volume->FileSystemName);
    wnd->m_scanTargets.push_back(target);
    auto* group = wnd->m_diskList->AddNode(nullptr);
    group->Row()->SetTag(kMappedDisk);
    auto* entry = wnd->m_diskList->AddNode(group);
    entry->Row()->SetTag(reinterpret_cast<UINT_PTR>(target));
    auto* images = wnd->m_diskList->AddNode(nullptr);
    images->Row()->SetUserData("ImageFile");
    auto* image = wnd->m_diskList->AddNode(images);
    auto* imageTarget = new halvo::ScanTarget;
    imageTarget->ImagePath = disk;
    imageTarget->ImageKey = 1001;
    wnd->m_scanTargets.push_back(imageTarget);
    image->Row()->SetTag(reinterpret_cast<UINT_PTR>(imageTarget));
    wnd->m_sourceChosen = true;
    halvo::ImageDialogs().save = [this](HWND, const std::string& suggested) {
      suggestions.push_back(suggested);
      if (answers.empty()) return std::string();
      std::string a = answers.front();
      answers.pop_front();
      return a;
    };
  }
  ~ImageMain() {
    halvo::ImageDialogs().save = saved.save;
    if (::IsWindow(hwnd)) ::DestroyWindow(hwnd);
    CPaintManagerUI::MessageLoop();
  }
  void SelectRow(int index) { wnd->m_diskList->SelectItem(index, false, false); }
  apptest::Harness& harness;
  halvo::test::TempDir dir;
  std::string disk = dir / "sdcard.img";  // a card as a file; an image name, so a save may aim at it
  halvo::test::ScopedEnv map, home;
  halvo::ImageFileDialogs saved = halvo::ImageDialogs();
  CMainWnd* wnd;
  HWND hwnd;
  std::deque<std::string> answers;
  std::vector<std::string> suggestions;
};

bool SameBytes(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(fa), {}) == std::string(std::istreambuf_iterator<char>(fb), {});
}

TEST(ImageFileSystemRefusal, FatLimitsButNotExfat) {
  const uint64_t GiB = 1024ull * 1024 * 1024;
  struct Case {
    const char* fs;
    uint64_t bytes;
    const char* want;
  } cases[] = {
      {"FAT32", 16 * GiB, "MSG0220"}, {"FAT32", 3 * GiB, "MSG0219"}, {"FAT32", 1 * GiB, ""},
      {"FAT", 3 * GiB, "MSG0219"},    {"FAT", 2 * GiB, ""},          {"FAT32", 4 * GiB, "MSG0219"},
      {"exFAT", 16 * GiB, ""},        {"NTFS", 16 * GiB, ""},        {"ext4", 16 * GiB, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(halvo::ImageFileSystemRefusal(c.fs, c.bytes), c.want) << c.fs << " " << c.bytes;
}

TEST(CreateImage, EntryCopiedWholeThenTheScanQuestion) {
  apptest::Harness h;
  ImageMain m(h);
  apptest::Driver driver;
  BoxAnswerer boxes(driver);
  boxes.harness = &h;
  std::filesystem::create_directories(HALVO_SHOT_DIR);
  boxes.shot = std::string(HALVO_SHOT_DIR) + "/create_image.png";
  // The suggested name as it stands: its dots ("2.00 MB") are no extension.
  const std::string image = m.dir / ("3 (FAT16, " + halvo::FormatSize(kImageBytes) + ")");
  // First the card's own file: the image may not land on what is copied.
  m.answers = {m.disk, image};
  m.SelectRow(1);
  m.wnd->OnCreateImage();
  boxes.done = true;
  ASSERT_EQ(m.suggestions.size(), 2u);
  // Offered in the home folder, not wherever the program was started.
  EXPECT_EQ(m.suggestions[0], image);
  // The dialog opens again on the refused path.
  EXPECT_EQ(m.suggestions[1], m.disk);
  ASSERT_EQ(boxes.seen.size(), 2u);
  EXPECT_EQ(boxes.seen[0], h.Text("Messages", "MSG0218"));
  EXPECT_EQ(boxes.seen[1], h.Text("Messages", "MSG0214"));
  // The default extension; every sector in place.
  ASSERT_TRUE(fs::exists(image + ".img"));
  EXPECT_TRUE(SameBytes(m.disk, image + ".img"));
  // Yes to the scan: recover mode, the file-type page.
  EXPECT_EQ(m.wnd->m_mode, 0);
  EXPECT_TRUE(m.wnd->m_tabFileType->IsSelected());
}

TEST(CreateImage, AWholeDiskIsCopiedFromItsGroupRow) {
  apptest::Harness h;
  ImageMain m(h);
  apptest::Driver driver;
  BoxAnswerer boxes(driver);
  boxes.sayNo.insert(h.Text("Messages", "MSG0214"));
  fs::create_directories(m.dir / "images");
  const std::string image = m.dir / "images/whole.img";
  m.answers = {image};
  m.SelectRow(0);
  m.wnd->OnCreateImage();
  ASSERT_EQ(m.suggestions.size(), 1u);
  const std::string name = "Physical Disk " + std::to_string(kMappedDisk + 1);
  EXPECT_EQ(m.suggestions[0], m.dir / name);
  EXPECT_TRUE(SameBytes(m.disk, image));
  ASSERT_EQ(boxes.seen.size(), 1u);
  EXPECT_EQ(boxes.seen[0], h.Text("Messages", "MSG0214"));
  // No to the scan: still in create-image mode.
  EXPECT_EQ(m.wnd->m_mode, 1);
  // The next image is offered in the folder used last (cancelled here).
  m.wnd->OnCreateImage();
  boxes.done = true;
  ASSERT_EQ(m.suggestions.size(), 2u);
  EXPECT_EQ(m.suggestions[1], m.dir / ("images/" + name));
}

// Nothing reached the image file (its folder is not there): no scan is offered.
TEST(CreateImage, AFailedCopyIsReportedAndNotOfferedForScanning) {
  apptest::Harness h;
  ImageMain m(h);
  apptest::RunningClock running(h.clock);
  apptest::Driver driver;
  BoxAnswerer boxes(driver);
  m.answers = {m.dir / "no-such-folder/copy.img"};
  m.SelectRow(1);
  m.wnd->OnCreateImage();
  boxes.done = true;
  ASSERT_EQ(boxes.seen.size(), 1u);
  EXPECT_EQ(boxes.seen[0], h.Text("Messages", "MSG0217"));
}

// The card gives out part way (it is held at the copy's first report and cut
// to half its length): the failure is reported, and what was copied before it
// is offered for scanning, as all that may be had of a failing card.
TEST(CreateImage, ACardThatFailsDuringTheCopyIsReportedThenItsPartialImageOffered) {
  apptest::Harness h;
  ImageMain m(h);
  apptest::RunningClock running(h.clock);
  apptest::Driver driver;
  BoxAnswerer boxes(driver);
  const std::string image = m.dir / "partial.img";
  std::shared_ptr<halvo::ProgressSync> held;
  bool finishedFirst = false;
  std::function<void()> hold, cut;
  hold = [&] {
    halvo::CProgressWnd* w = m.wnd->m_openWork.empty() ? nullptr : m.wnd->m_openWork.back();
    if (!w || !w->Sync()) return driver.Later(hold);
    held = w->Sync();
    finishedFirst = held->workerFinished.load();
    halvo::EnterLock(held->lock);
    driver.Later(cut);
  };
  cut = [&] {
    std::error_code ec;
    // The first piece has reached the image: the worker waits at its report.
    if (fs::file_size(image, ec) == 0 || ec) return driver.Later(cut);
    fs::resize_file(m.disk, kImageBytes / 2);
    halvo::LeaveLock(held->lock);
  };
  driver.Later(hold);
  m.answers = {image};
  m.SelectRow(1);
  m.wnd->OnCreateImage();
  boxes.done = true;
  ASSERT_TRUE(held) << "the image window never ran its loop";
  ASSERT_FALSE(finishedFirst);
  ASSERT_EQ(boxes.seen.size(), 2u);
  EXPECT_EQ(boxes.seen[0], h.Text("Messages", "MSG0217"));
  EXPECT_EQ(boxes.seen[1], h.Text("Messages", "MSG0214"));
  ASSERT_TRUE(fs::exists(image));
  EXPECT_GT(fs::file_size(image), 0u);
  EXPECT_LE(fs::file_size(image), kImageBytes / 2);
  // Yes to the scan: the partial image is listed and chosen, on the file-type page.
  EXPECT_EQ(m.wnd->m_mode, 0);
  EXPECT_TRUE(m.wnd->m_tabFileType->IsSelected());
  ASSERT_FALSE(m.wnd->m_mediumRows.empty());
  EXPECT_EQ(reinterpret_cast<halvo::ScanTarget*>(m.wnd->m_mediumRows.back()->GetTag())->ImagePath, image);
}

// A small ext4 file system mounted from a file, whose writes can be held
// (frozen) until it is thawed: a copy into it cannot end before the test lets it.
struct FreezableFolder {
  FreezableFolder() {
    using halvo::test::ShellQuote;
    std::string out;
    if (::geteuid() != 0 ||
        halvo::test::CaptureCommand("command -v mkfs.ext4 >/dev/null && command -v fsfreeze >/dev/null", out) != 0) {
      why = "needs root, mkfs.ext4 and fsfreeze";
      return;
    }
    const std::string image = dir / "fs.img";
    if (halvo::test::CaptureCommand("truncate -s 16M " + ShellQuote(image) + " && mkfs.ext4 -q " + ShellQuote(image) +
                                        " && mkdir " + ShellQuote(path) + " && mount -o loop " + ShellQuote(image) +
                                        " " + ShellQuote(path) + " 2>&1",
                                    out) != 0) {
      why = "cannot mount an ext4 image: " + out;
      return;
    }
    mounted = true;
  }
  ~FreezableFolder() {
    Thaw();
    std::string out;
    if (mounted) halvo::test::CaptureCommand("umount " + halvo::test::ShellQuote(path), out);
  }
  bool Freeze() {
    std::string out;
    frozen = halvo::test::CaptureCommand("fsfreeze -f " + halvo::test::ShellQuote(path), out) == 0;
    return frozen;
  }
  void Thaw() {
    std::string out;
    if (frozen) halvo::test::CaptureCommand("fsfreeze -u " + halvo::test::ShellQuote(path), out);
    frozen = false;
  }
  halvo::test::TempDir dir;
  std::string path = dir / "mnt";
  std::string why;
  bool mounted = false, frozen = false;
};

// What a cancelled copy wrote may be all that can be read of a failing card:
// its scan is offered.
TEST(CreateImage, ACancelledCopyIsStillOfferedForScanning) {
  FreezableFolder dest;
  if (!dest.mounted) GTEST_SKIP() << dest.why;
  apptest::Harness h;
  ImageMain m(h);
  apptest::Driver driver;
  BoxAnswerer boxes(driver);
  // The question holds the worker at its next report, so its writes may go on now.
  boxes.onSeen = [&](const std::string& text) {
    if (text == h.Text("Messages", "MSG0306")) dest.Thaw();
  };
  std::function<void()> cancel = [&] {
    auto* w = dynamic_cast<halvo::CCreateImageProcessWnd*>(apptest::FocusedWindow());
    CControlUI* button = w ? apptest::Find(w, "cancelbtn") : nullptr;
    if (!button || button->GetPos().IsEmpty()) return driver.Later(cancel);
    apptest::ClickControl(w, "cancelbtn");
  };
  driver.Later(cancel);
  const std::string image = dest.path + "/copy.img";
  m.answers = {image};
  m.SelectRow(1);
  ASSERT_TRUE(dest.Freeze());
  m.wnd->OnCreateImage();
  boxes.done = true;
  dest.Thaw();
  // The cancel question, no failure reported, then the scan question (yes).
  ASSERT_EQ(boxes.seen.size(), 2u);
  EXPECT_EQ(boxes.seen[0], h.Text("Messages", "MSG0306"));
  EXPECT_EQ(boxes.seen[1], h.Text("Messages", "MSG0214"));
  EXPECT_EQ(m.wnd->m_mode, 0);
  EXPECT_TRUE(m.wnd->m_tabFileType->IsSelected());
  // What was written stays, short of the whole card.
  ASSERT_TRUE(fs::exists(image));
  EXPECT_LT(fs::file_size(image), kImageBytes);
}

TEST(CreateImage, SourcesWithoutADiskAreRefused) {
  apptest::Harness h;
  ImageMain m(h);
  apptest::Driver driver;
  BoxAnswerer boxes(driver);
  // The "Image File" group, one image row, and nothing chosen yet.
  m.SelectRow(2);
  m.wnd->OnCreateImage();
  m.SelectRow(3);
  m.wnd->OnCreateImage();
  m.wnd->m_sourceChosen = false;
  m.SelectRow(1);
  m.wnd->OnCreateImage();
  boxes.done = true;
  EXPECT_TRUE(m.suggestions.empty());
  ASSERT_EQ(boxes.seen.size(), 3u);
  for (const auto& text : boxes.seen) EXPECT_EQ(text, h.Text("Messages", "MSG0216"));
}

TEST(CreateImage, TheSavedImageScansAsTheCard) {
  std::string out;
  if (halvo::test::CaptureCommand("command -v mkfs.fat >/dev/null && command -v mcopy >/dev/null", out) != 0)
    GTEST_SKIP() << "needs dosfstools and mtools";
  apptest::Harness h;
  halvo::test::PrivateStore store;
  ImageMain m(h);
  // The card gets a file system with one deleted photo.
  ASSERT_EQ(halvo::test::CaptureCommand("rm -f " + halvo::test::ShellQuote(m.disk) + " && mkfs.fat -C " +
                                            halvo::test::ShellQuote(m.disk) + " 2048 >/dev/null && convert -size 64x48 xc:red " +
                                            halvo::test::ShellQuote(m.dir / "a.jpg") + " && mcopy -i " +
                                            halvo::test::ShellQuote(m.disk) + " " + halvo::test::ShellQuote(m.dir / "a.jpg") +
                                            " ::/ && mdel -i " + halvo::test::ShellQuote(m.disk) + " ::/a.jpg",
                                        out),
            0);
  apptest::Driver driver;
  BoxAnswerer boxes(driver);
  boxes.sayNo.insert(h.Text("Messages", "MSG0214"));
  const std::string image = m.dir / "card.img";
  m.answers = {image};
  m.SelectRow(1);
  m.wnd->OnCreateImage();
  boxes.done = true;
  // Loaded back as an image, it scans and finds the photo.
  auto engine = halvo::CRecoveryEngineFactory::Instance().CreateForImage(image, 1002, 0);
  ASSERT_NE(engine, nullptr);
  ASSERT_EQ(engine->Scan(nullptr), 0);
  halvo::FoundFileList hits;
  engine->SearchByExtension(halvo::WildcardToRegex("*.jpg|"), hits);
  EXPECT_EQ(hits.size(), 1u);
}

}  // namespace
