// Previews end to end: found files of a small FAT image with a JPEG, a 2 x 2
// picture, a WAV and an AVI, each selected in the file list, extracted through
// the real engine into the private store folder and shown or handed to a player.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/main_wnd.h"
#include "app/preview_display.h"
#include "app/preview_wnd.h"
#include "common/text.h"
#include "engines/recovery_engine_factory.h"
#include "kit/list_label_element_ui.h"
#include "kit/list_ui.h"
#include "kit/rich_edit_ui.h"
#include "system/system_helpers.h"
#include "tests/app/app_harness.h"
#include "tests/app/recovery_steps.h"
#include "tests/engines/fat_test_support.h"
#include "tests/support/command.h"
#include "tests/support/media_files.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using halvo::CMainWnd;
using halvo::FoundFileRecord;

constexpr uint16_t kImageKey = 1000;

bool HaveTool(const char* name) {
  std::string out;
  return halvo::test::CaptureCommand(std::string("command -v ") + name + " >/dev/null", out) == 0;
}

// A 4 MiB FAT image that held the given files at its root (deleted since),
// found by the real engine; the records come back by name.
struct FoundOnImage {
  halvo::test::TempDir dir;
  std::string image = dir / "card.img";
  std::vector<FoundFileRecord> records;
  std::unique_ptr<halvo::IFileRecoveryParse> engine;

  bool Build(const std::vector<std::string>& files) {
    std::string out;
    if (halvo::test::CaptureCommand("mkfs.fat -C " + halvo::test::ShellQuote(image) + " 4096 >/dev/null", out) != 0)
      return false;
    for (const std::string& f : files)
      if (halvo::test::CaptureCommand("mcopy -i " + halvo::test::ShellQuote(image) + " " +
                                          halvo::test::ShellQuote(f) + " ::/",
                                      out) != 0)
        return false;
    // Then deleted, as the card's owner did.
    for (const std::string& f : files)
      if (halvo::test::CaptureCommand("mdel -i " + halvo::test::ShellQuote(image) + " " +
                                          halvo::test::ShellQuote("::/" + fs::path(f).filename().string()),
                                      out) != 0)
        return false;
    engine = halvo::CRecoveryEngineFactory::Instance().CreateForImage(image, kImageKey, 0);
    if (!engine) return false;
    const int scanned = engine->Scan(nullptr);
    if (scanned != 0) {
      ADD_FAILURE() << "scan: " << scanned;
      return false;
    }
    halvo::FoundFileList hits;
    engine->SearchByExtension(halvo::WildcardToRegex("*.jpg|*.png|*.wav|*.avi|"), hits);
    records.assign(hits.begin(), hits.end());
    if (records.size() != files.size()) ADD_FAILURE() << "found " << records.size();
    return !records.empty();
  }
  const FoundFileRecord* Find(const std::string& name) const {
    for (const auto& r : records)
      if (halvo::ToLowerAscii(halvo::FieldToString(r.Name, sizeof(r.Name))) == halvo::ToLowerAscii(name)) return &r;
    return nullptr;
  }
};

// The main window with one image target scanned, on the results page.
struct PreviewMain {
  PreviewMain(apptest::Harness& h, FoundOnImage& found) : harness(h) {
    wnd = new CMainWnd;
    hwnd = wnd->Create(0, halvo::kMainWndTitle, 0x10CF0000u, 0x60000u, 0, 0, 800, 500);
    PumpPendingMessages();
    auto* target = new halvo::ScanTarget;
    target->ImagePath = found.image;
    target->ImageKey = kImageKey;
    target->Engine = found.engine.release();
    wnd->m_scanTargets.push_back(target);
    wnd->m_foundFiles = found.records;
    wnd->ShowRecoverPage();
    PumpPendingMessages();
  }
  ~PreviewMain() {
    if (::IsWindow(hwnd)) ::DestroyWindow(hwnd);
    CPaintManagerUI::MessageLoop();
  }
  // Puts the file in the list as its only row and selects it, as a click does.
  void Select(const std::string& name) {
    const FoundFileRecord* wanted = nullptr;
    // A deleted name may have lost its first letter.
    std::string names;
    for (const auto& r : wnd->m_foundFiles) {
      const std::string found = halvo::ToLowerAscii(halvo::FieldToString(r.Name, sizeof(r.Name)));
      names += found + " ";
      if (found.size() == name.size() && found.substr(1) == halvo::ToLowerAscii(name.substr(1))) wanted = &r;
    }
    ASSERT_NE(wanted, nullptr) << name << " among " << names;
    wnd->m_fileList->RemoveAll();
    auto* row = new CListLabelElementUI;
    row->SetText(name);
    row->SetTag(reinterpret_cast<UINT_PTR>(wanted));
    wnd->m_fileList->Add(row);
    wnd->m_fileList->SelectItem(0, false);
    PumpPendingMessages();
  }
  apptest::Harness& harness;
  CMainWnd* wnd;
  HWND hwnd;
};

std::string StoreFolderOf(const std::string& xdg) { return xdg + "/"; }

TEST(MediaTest, ExtensionsAreSearchedInsideTheLists) {
  struct Case {
    const char* name;
    bool media, audio;
  } cases[] = {
      {"song.MP3", true, true},  {"clip.avi", true, false}, {"old.rm", true, true},  // rm is in both lists
      {"x.mp", true, true},      {"x.a", true, true},       {"trailing.", true, true},  // empty text is inside every list
      {"noextension", false, false}, {"photo.jpg", false, false}, {"movie.mkv", true, false},
  };
  for (const Case& c : cases) {
    char field[halvo::kFoundNameSize] = {};
    halvo::CopyToField(field, sizeof(field), c.name);
    const auto kind = halvo::ClassifyPreviewName(field, sizeof(field));
    EXPECT_EQ(kind.isMedia, c.media) << c.name;
    EXPECT_EQ(kind.isAudio, c.audio) << c.name;
  }
}

TEST(PreviewDisplay, PictureInThePaneAndTheTinyOneReplacedByText) {
  if (!HaveTool("mkfs.fat") || !HaveTool("mcopy")) GTEST_SKIP() << "needs dosfstools and mtools";
  apptest::Harness h;
  halvo::test::PrivateStore store;
  FoundOnImage found;
  const std::string jpeg = halvo::test::MakeMedia(found.dir, "sunset.jpg",
                                                  std::string(halvo::test::kConvert) + " -size 160x120 xc:#D02040 {out}");
  const std::string tiny =
      halvo::test::MakeMedia(found.dir, "dot.png", std::string(halvo::test::kConvert) + " -size 2x2 xc:#2040D0 {out}");
  const std::string wide =
      halvo::test::MakeMedia(found.dir, "wide.png", std::string(halvo::test::kConvert) + " -size 3x2 xc:#2040D0 {out}");
  const std::string tall =
      halvo::test::MakeMedia(found.dir, "tall.png", std::string(halvo::test::kConvert) + " -size 2x3 xc:#2040D0 {out}");
  ASSERT_TRUE(found.Build({jpeg, tiny, wide, tall}));
  PreviewMain m(h, found);
  const std::string xdg = std::getenv("XDG_DATA_HOME");

  m.Select("sunset.jpg");
  CRichEditUI* pane = m.wnd->m_previewEdit;
  ASSERT_NE(pane, nullptr);
  ASSERT_EQ(pane->GetObjectCount(), 1);
  // Extracted into the private store folder and gone once shown.
  EXPECT_EQ(m.wnd->m_previewPicturePath.rfind(StoreFolderOf(xdg), 0), 0u) << m.wnd->m_previewPicturePath;
  EXPECT_EQ(fs::path(m.wnd->m_previewPicturePath).filename(), "tmp.jpg");
  EXPECT_FALSE(fs::exists(m.wnd->m_previewPicturePath));
  // Its pixels are on the screen, in the middle of the pane.
  PumpPendingMessages();
  std::filesystem::create_directories(HALVO_SHOT_DIR);
  h.backend.DumpPng(m.hwnd, std::string(HALVO_SHOT_DIR) + "/preview_picture.png");
  const RECT& r = pane->GetPos();
  const SIZE extent = pane->GetPictureExtent(0);
  EXPECT_GT(extent.cx, 2);
  int hits = 0;
  for (int y = r.top; y < r.bottom; y += 3)
    for (int x = r.left; x < r.right; x += 3) {
      const Color c = h.backend.PixelAt(m.hwnd, x, y);
      const int red = (c >> 16) & 0xFF, green = (c >> 8) & 0xFF, blue = c & 0xFF;
      if (std::abs(red - 0xD0) < 16 && std::abs(green - 0x20) < 16 && std::abs(blue - 0x40) < 16) ++hits;
    }
  // The picture's own area, seen at every third pixel.
  EXPECT_GT(hits, extent.cx * extent.cy / 9 / 2);

  m.Select("dot.png");
  EXPECT_EQ(pane->GetObjectCount(), 0);
  EXPECT_EQ(pane->GetText(), h.Text("Messages", "MSG0905"));
  // One pixel more in either direction is a picture.
  for (const char* name : {"wide.png", "tall.png"}) {
    m.Select(name);
    EXPECT_EQ(pane->GetObjectCount(), 1) << name;
  }
}

TEST(PreviewDisplay, FolderRowShowsItsTextWithoutAWindow) {
  apptest::Harness h;
  FoundOnImage found;
  PreviewMain m(h, found);
  FoundFileRecord folder{};
  folder.IsFolder = 1;
  halvo::CopyToField(folder.Name, sizeof(folder.Name), "DCIM");
  m.wnd->m_foundFiles.push_back(folder);
  m.wnd->m_previewEdit->AppendLine("earlier");
  m.Select("DCIM");
  const auto& blocks = m.wnd->m_previewEdit->Blocks();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].text, h.Text("Messages", "MSG0904"));
  EXPECT_EQ(blocks[0].align, kit::DT_CENTER);
  // No row selected: the pane keeps what it shows.
  m.wnd->m_fileList->RemoveAll();
  TNotifyUI none{};
  m.wnd->PreviewSelectedFile(none);
  EXPECT_EQ(m.wnd->m_previewEdit->Blocks().size(), 1u);
}

TEST(PreviewDisplay, AudioGoesToTheOpenerAndVideoToThePlayer) {
  if (!HaveTool("mkfs.fat") || !HaveTool("mcopy") || !HaveTool("ffmpeg")) GTEST_SKIP() << "needs dosfstools, mtools, ffmpeg";
  apptest::Harness h;
  halvo::test::PrivateStore store;
  FoundOnImage found;
  const std::string ff = halvo::test::kFfmpeg;
  const std::string wav = halvo::test::MakeMedia(found.dir, "tone.wav", ff + " " + halvo::test::kFfmpegAudio + " {out}");
  const std::string avi = halvo::test::MakeMedia(found.dir, "clip.avi", ff + " " + halvo::test::kFfmpegVideo + " {out}");
  ASSERT_TRUE(found.Build({wav, avi}));
  // The desktop's opener stands in as a script that tells what it was given.
  const std::string fifo = found.dir / "opened";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Held open both ways, so neither side ever blocks on opening it.
  const int fifoFd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(fifoFd, 0);
  const std::string opener = found.dir / "xdg-open";
  std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << fifo << "'\n";
  fs::permissions(opener, fs::perms::owner_all);
  halvo::PlayerSettings saved = halvo::Players();
  halvo::Players().audioOpener = opener;
  halvo::Players().outputs = {"-vo", "null", "-ao", "null"};
  const std::string xdg = std::getenv("XDG_DATA_HOME");

  {
    PreviewMain m(h, found);
    m.Select("tone.wav");
    std::string handed = apptest::ReadLineFrom(fifoFd);
    EXPECT_EQ(handed.rfind(StoreFolderOf(xdg), 0), 0u) << handed;
    EXPECT_EQ(fs::path(handed).filename(), "tmp.avi");
    EXPECT_TRUE(fs::exists(handed));  // stays for the player
    EXPECT_EQ(m.wnd->m_previewEdit->GetObjectCount(), 0);

    if (HaveTool("mplayer")) {
      apptest::RunningClock running(h.clock);
      m.Select("clip.avi");
      EXPECT_EQ(fs::path(m.wnd->m_playerFile).filename(), "tmp.avi");
      EXPECT_TRUE(fs::exists(m.wnd->m_playerFile));
      // The same file, played by the player itself: its output shows progress.
      const halvo::PlayerRun run = halvo::RunEmbeddedPlayer(m.wnd->m_playerFile);
      EXPECT_TRUE(run.started);
      EXPECT_TRUE(run.playing);
    }
    halvo::KillProcessesByName("mplayer");
  }
  ::close(fifoFd);
  halvo::Players() = saved;
}

// A preview engine that names a picture file, makes its first report and then
// waits for the test before its next one.
class GatedPreviewEngine : public halvo::IFileRecoveryParse {
 public:
  explicit GatedPreviewEngine(std::string picture) : picture_(std::move(picture)) {}
  int OpenDisk(int32_t, uint64_t, uint64_t, uint16_t) override { return 0; }
  int Preview(const FoundFileRecord*, std::string& temp_path, uint8_t*, int32_t& length,
              halvo::PreviewProgressCallback callback, void* context) override {
    temp_path = picture_;
    length = 0;
    halvo::test::WriteFile(picture_, "half a picture");
    if (int r = callback(context, 10, 0)) return r;
    std::unique_lock<std::mutex> l(mu_);
    waiting_ = true;
    cv_.wait(l, [&] { return open_; });
    l.unlock();
    return callback(context, 100, 0);
  }
  bool Waiting() {
    std::lock_guard<std::mutex> g(mu_);
    return waiting_;
  }
  void Open() {
    std::lock_guard<std::mutex> g(mu_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::string picture_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool waiting_ = false, open_ = false;
};

TEST(PreviewDisplay, ACancelledExtractionShowsNothingAndLeavesNoFile) {
  apptest::Harness h;
  FoundOnImage found;
  const std::string picture = found.dir / "tmp.jpg";
  auto* engine = new GatedPreviewEngine(picture);
  found.engine.reset(engine);
  FoundFileRecord r = halvo::MakeEmptyRecord();
  halvo::CopyToField(r.Name, sizeof(r.Name), "sunset.jpg");
  r.FileSize = 4096;
  r.SourceKey = kImageKey;
  found.records = {r};
  PreviewMain m(h, found);
  m.wnd->m_previewEdit->AppendLine("earlier");

  apptest::Driver driver;
  std::string question;
  std::function<void()> cancel = [&] {
    auto* w = dynamic_cast<halvo::CPreviewProcessWnd*>(apptest::FocusedWindow());
    CControlUI* button = w ? apptest::Find(w, "cancelbtn") : nullptr;
    if (!button || button->GetPos().IsEmpty() || !engine->Waiting()) return driver.Later(cancel);
    apptest::ClickControl(w, "cancelbtn");
    apptest::WhenAsked(driver, [&](halvo::CMessageBox* box) {
      question = apptest::TextOf(box, "message");
      engine->Open();  // its next report meets the cancel
      apptest::ClickControl(box, "okbtn");
    });
  };
  driver.Later(cancel);
  m.Select("sunset.jpg");
  EXPECT_EQ(question, h.Text("Messages", "MSG0903"));
  EXPECT_EQ(m.wnd->m_previewEdit->GetObjectCount(), 0);
  EXPECT_TRUE(m.wnd->m_previewEdit->Blocks().empty()) << "the pane is emptied and nothing shown";
  EXPECT_TRUE(m.wnd->m_previewPicturePath.empty());
  EXPECT_FALSE(fs::exists(picture)) << "the picture the engine had named goes with the result";
}

TEST(PreviewDisplay, APlayerThatNeverPlaysIsReportedOnlyWhileTheWindowLives) {
  apptest::Harness h;
  halvo::PlayerSettings saved = halvo::Players();
  halvo::Players().videoPlayer = "false";  // ends at once, prints nothing
  const UINT failed = WM_USER + 41;
  {
    apptest::Owner owner;
    halvo::WatchPlayer("/nowhere/tmp.avi", owner.GetHWND(), failed);
    EXPECT_EQ(std::count(owner.received.begin(), owner.received.end(), failed), 1);
  }
  apptest::Owner gone;
  const HWND hwnd = gone.GetHWND();
  ::DestroyWindow(hwnd);
  gone.received.clear();
  halvo::WatchPlayer("/nowhere/tmp.avi", hwnd, failed);
  EXPECT_TRUE(gone.received.empty());
  // A player that cannot be started at all is no report either.
  halvo::Players().videoPlayer = "/nowhere/no-player";
  apptest::Owner owner2;
  EXPECT_FALSE(halvo::RunEmbeddedPlayer("/nowhere/tmp.avi").started);
  halvo::Players() = saved;
}

}  // namespace
