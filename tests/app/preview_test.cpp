// Previews end to end: found files of a small FAT image with a JPEG, a 2 x 2
// picture, a WAV and an AVI, each selected in the file list, extracted through
// the real engine into the private store folder and shown or handed to a player.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/main_wnd.h"
#include "app/message_box.h"
#include "app/preview_display.h"
#include "app/preview_wnd.h"
#include "common/text.h"
#include "controls/file_tree_ui.h"
#include "engines/recovery_engine_factory.h"
#include "kit/list_label_element_ui.h"
#include "kit/list_ui.h"
#include "kit/rich_edit_ui.h"
#include "kit/tree_node_ui.h"
#include "platform/process.h"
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
    wnd->m_fileList->RemoveAll();
    AddRow(name);
    wnd->m_fileList->SelectItem(0, false);
    PumpPendingMessages();
  }
  void AddRow(const std::string& name) {
    const FoundFileRecord* wanted = nullptr;
    // A deleted name may have lost its first letter.
    std::string names;
    for (const auto& r : wnd->m_foundFiles) {
      const std::string found = halvo::ToLowerAscii(halvo::FieldToString(r.Name, sizeof(r.Name)));
      names += found + " ";
      if (found.size() == name.size() && found.substr(1) == halvo::ToLowerAscii(name.substr(1))) wanted = &r;
    }
    ASSERT_NE(wanted, nullptr) << name << " among " << names;
    auto* row = new CListLabelElementUI;
    row->SetText(name);
    row->SetTag(reinterpret_cast<UINT_PTR>(wanted));
    wnd->m_fileList->Add(row);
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

// A stand-in "mplayer" first on PATH: each run tells its pid and arguments
// (one line, tab-separated) through a fifo, says it plays a 640 by 360 video and
// stays until it is ended (`seconds` at most: two minutes, should a test fail to
// end it, or a short clip's end).
struct StandInPlayer {
  explicit StandInPlayer(const char* seconds = "120") {
    const std::string fifo = dir / "runs";
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Held open both ways, so neither side ever blocks on opening it.
    fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    EXPECT_GE(fd, 0);
    const std::string script = dir / "mplayer";
    std::ofstream(script) << "#!/bin/sh\n"
                             "{ printf '%s' \"$$\"; for a in \"$@\"; do printf '\\t%s' \"$a\"; done; echo; } > '"
                          << fifo
                          << "'\n"
                             "echo 'VO: [x11] 640x360 => 640x360 Planar YV12'\n"
                             "echo 'A:   0.1 V:   0.1 A-V:  0.000 ct:  0.000   1/  1 ??% ??% ??,?% 0 0'\n"
                             "exec sleep "
                          << seconds << "\n";
    fs::permissions(script, fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    savedPath = path ? path : "";
    ::setenv("PATH", (dir.path() + ":" + savedPath).c_str(), 1);
    halvo::Players() = halvo::PlayerSettings{};  // the player by its name, as the program runs it
  }
  ~StandInPlayer() {
    halvo::EndPlayers();
    ::setenv("PATH", savedPath.c_str(), 1);
    halvo::Players() = saved;
    if (fd >= 0) ::close(fd);
  }
  struct Run {
    int pid = -1;
    std::vector<std::string> args;
    // The argument after `option`, or "<none>".
    std::string After(const std::string& option) const {
      for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == option) return args[i + 1];
      return "<none>";
    }
    bool Has(const std::string& option) const { return std::find(args.begin(), args.end(), option) != args.end(); }
  };
  Run Next() {
    Run run;
    const std::string line = apptest::ReadLineFrom(fd);
    std::vector<std::string> fields;
    size_t start = 0;
    while (start <= line.size()) {
      const size_t tab = std::min(line.find('\t', start), line.size());
      fields.push_back(line.substr(start, tab - start));
      start = tab + 1;
    }
    if (fields.empty() || fields[0].empty()) return run;
    run.pid = std::atoi(fields[0].c_str());
    run.args.assign(fields.begin() + 1, fields.end());
    return run;
  }
  // Nothing more was started.
  bool NoneStarted() {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
  }

  halvo::test::TempDir dir;
  int fd = -1;
  std::string savedPath;
  halvo::PlayerSettings saved = halvo::Players();
};

bool Alive(int pid) {
  halvo::ProcessStat st;
  return pid > 0 && halvo::ReadProcessStat("/proc", pid, st) && st.state != 'Z';
}

// Runs the loop until `done` holds; the bound only guards against a hang.
bool PumpUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 4000; ++i) {
    PumpPendingMessages();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A photo, a tone and a clip found on a card, the search finished: the type
// tree and the file list as the user meets them.
struct MediaOnCard {
  explicit MediaOnCard(apptest::Harness& h) {
    const std::string ff = halvo::test::kFfmpeg;
    const std::string jpeg = halvo::test::MakeMedia(found.dir, "sunset.jpg",
                                                    std::string(halvo::test::kConvert) + " -size 160x120 xc:#D02040 {out}");
    const std::string wav = halvo::test::MakeMedia(found.dir, "tone.wav", ff + " " + halvo::test::kFfmpegAudio + " {out}");
    const std::string avi = halvo::test::MakeMedia(found.dir, "clip.avi", ff + " " + halvo::test::kFfmpegVideo + " {out}");
    built = found.Build({jpeg, wav, avi});
    if (built) main = std::make_unique<PreviewMain>(h, found);
  }
  halvo::test::PrivateStore store;
  FoundOnImage found;
  bool built = false;
  std::unique_ptr<PreviewMain> main;
};

TEST(PlayerArguments, VideoScaledIntoItsPlaceAudioWithoutAWindowThePathNeverAnOption) {
  const halvo::PlayerSettings saved = halvo::Players();
  halvo::Players().outputs = {"-vo", "null"};
  const std::string path = "-tmp.avi";  // a name from disk that looks like an option
  const std::string fit = "dsize=190:386:0,scale=0:0,expand=190:386";
  struct Case {
    halvo::VideoPlace place;
    std::vector<std::string> expected;
  } cases[] = {
      {{0x2a00007, 0, 0, 190, 386},
       {"-vf", fit, "-zoom", "-lavdopts", "threads=4", "-wid", std::to_string(0x2a00007), "-vo", "null", "--", path}},
      {{0, 810, 300, 190, 386},
       {"-vf", fit, "-zoom", "-lavdopts", "threads=4", "-geometry", "810:300", "-vo", "null", "--", path}},
  };
  for (const Case& c : cases) EXPECT_EQ(halvo::VideoPlayerArguments(path, c.place), c.expected);
  EXPECT_EQ(halvo::AudioPlayerArguments(path), (std::vector<std::string>{"-novideo", "-vo", "null", "--", path}));
  halvo::Players() = saved;
}

TEST(PlayerArguments, TheVideosWindowKeepsItsShapeInsideThePane) {
  const RECT pane{800, 280, 990, 600};  // 190 by 320
  struct Fit {
    int width, height;
    RECT place;
  } fits[] = {
      {640, 360, {800, 387, 990, 493}},  // wide: the pane's width, centred up and down
      {100, 400, {855, 280, 935, 600}},  // tall: the pane's height, centred sideways
      {190, 320, {800, 280, 990, 600}},
      {0, 0, {800, 280, 990, 600}},      // no shape: the whole pane
  };
  for (const Fit& f : fits) {
    const RECT r = halvo::FitInto(pane, f.width, f.height);
    EXPECT_TRUE(SameRect(r, f.place)) << f.width << "x" << f.height << ": " << r.left << "," << r.top << " "
                                      << r.right << "," << r.bottom;
  }
}

TEST(PreviewDisplay, VideoPlaysInAWindowOnThePaneUntilThePaneShowsSomethingElse) {
  if (!HaveTool("mkfs.fat") || !HaveTool("mcopy") || !HaveTool("ffmpeg")) GTEST_SKIP() << "needs dosfstools, mtools, ffmpeg";
  apptest::Harness h;
  StandInPlayer player;
  MediaOnCard card(h);
  ASSERT_TRUE(card.built);
  PreviewMain& m = *card.main;
  const std::string xdg = std::getenv("XDG_DATA_HOME");
  const RECT pane = m.wnd->m_previewEdit->GetPos();
  ASSERT_FALSE(pane.IsEmpty());

  m.Select("clip.avi");
  const StandInPlayer::Run video = player.Next();
  ASSERT_GT(video.pid, 0);
  EXPECT_TRUE(Alive(video.pid));
  // One child window of the main window, on the pane; the player draws into it, scaled.
  ASSERT_EQ(h.backend.Surfaces().size(), 1u);
  const auto& [surface, place] = *h.backend.Surfaces().begin();
  EXPECT_EQ(place.owner, m.hwnd);
  EXPECT_EQ(video.After("-wid"), std::to_string(surface));
  EXPECT_TRUE(video.Has("-zoom"));
  EXPECT_FALSE(video.Has("-geometry"));
  ASSERT_GE(video.args.size(), 2u);
  EXPECT_EQ(video.args[video.args.size() - 2], "--");
  EXPECT_EQ(video.args.back(), m.wnd->m_playerFile);
  EXPECT_EQ(m.wnd->m_playerFile.rfind(StoreFolderOf(xdg), 0), 0u) << m.wnd->m_playerFile;
  // The window covers the pane, and the player fits the picture to its shape.
  EXPECT_TRUE(SameRect(place.rect, pane));
  EXPECT_EQ(video.After("-vf"), "dsize=" + std::to_string(pane.Width()) + ":" + std::to_string(pane.Height()) +
                                    ":0,scale=0:0,expand=" + std::to_string(pane.Width()) + ":" +
                                    std::to_string(pane.Height()));
  // A taller window makes the pane taller: the video's window keeps its shape, centred in it.
  RECT frame;
  ::GetWindowRect(m.hwnd, &frame);
  ::MoveWindow(m.hwnd, frame.left, frame.top, frame.Width(), frame.Height() + 200);
  EXPECT_TRUE(PumpUntil([&] { return m.wnd->m_previewEdit->GetPos().Height() > pane.Height(); }));
  PumpPendingMessages();
  const RECT grown = m.wnd->m_previewEdit->GetPos();
  const RECT kept = halvo::FitInto(grown, pane.Width(), pane.Height());
  ASSERT_EQ(h.backend.Surfaces().count(surface), 1u);
  EXPECT_TRUE(SameRect(h.backend.Surfaces().at(surface).rect, kept));
  EXPECT_EQ(kept.Height(), pane.Height());
  EXPECT_GT(kept.top, pane.top);
  ::MoveWindow(m.hwnd, frame.left, frame.top, frame.Width(), frame.Height());
  PumpPendingMessages();

  // Audio ends the video and plays through a player of ours, without a window.
  m.Select("tone.wav");
  EXPECT_FALSE(Alive(video.pid)) << "the video player still runs";
  EXPECT_TRUE(h.backend.Surfaces().empty());
  const StandInPlayer::Run audio = player.Next();
  ASSERT_GT(audio.pid, 0);
  EXPECT_TRUE(Alive(audio.pid));
  EXPECT_TRUE(audio.Has("-novideo"));
  EXPECT_FALSE(audio.Has("-wid"));
  EXPECT_EQ(audio.args.back(), m.wnd->m_playerFile);

  // A picture ends it too, and starts nothing.
  m.Select("sunset.jpg");
  EXPECT_FALSE(Alive(audio.pid)) << "the audio player still runs";
  EXPECT_EQ(m.wnd->m_previewEdit->GetObjectCount(), 1);
  EXPECT_TRUE(player.NoneStarted());

  // Where the display gives no child windows, the player's own window goes on
  // the pane's place on the screen.
  h.backend.SetGivesChildSurfaces(false);
  m.Select("clip.avi");
  const StandInPlayer::Run own = player.Next();
  POINT corner{pane.left, pane.top};
  ::ClientToScreen(m.hwnd, &corner);
  EXPECT_EQ(own.After("-geometry"), std::to_string(corner.x) + ":" + std::to_string(corner.y));
  EXPECT_FALSE(own.Has("-wid"));
  h.backend.SetGivesChildSurfaces(true);

  // Closing the window ends the player.
  m.Select("clip.avi");
  EXPECT_FALSE(Alive(own.pid));
  const StandInPlayer::Run last = player.Next();
  ASSERT_GT(last.pid, 0);
  EXPECT_TRUE(Alive(last.pid));
  ::DestroyWindow(m.hwnd);
  EXPECT_FALSE(Alive(last.pid)) << "the player outlived the window";
}

// Counts the main window's presents when the extraction box goes and when the
// video's window is made for the player about to start.
struct PaintWatch : kit::HeadlessBackend {
  HWND main = 0;
  int atBoxEnd = -1, atPlayerStart = -1;
  int Presents() const {
    const Window* w = Find(main);
    return w ? w->presents : -1;
  }
  void DestroyNative(HWND hwnd) override {
    if (dynamic_cast<halvo::CPreviewProcessWnd*>(WindowFromHandle(hwnd))) atBoxEnd = Presents();
    HeadlessBackend::DestroyNative(hwnd);
  }
  std::uintptr_t CreateChildSurface(HWND hwnd, const RECT& rect) override {
    atPlayerStart = Presents();
    return HeadlessBackend::CreateChildSurface(hwnd, rect);
  }
};

TEST(PreviewDisplay, WhatTheExtractionBoxCoveredIsDrawnBeforeThePlayerStarts) {
  if (!HaveTool("mkfs.fat") || !HaveTool("mcopy") || !HaveTool("ffmpeg")) GTEST_SKIP() << "needs dosfstools, mtools, ffmpeg";
  apptest::Harness h;
  PaintWatch watch;
  kit::SetCurrentBackend(&watch);
  StandInPlayer player;
  MediaOnCard card(h);
  ASSERT_TRUE(card.built);
  PreviewMain& m = *card.main;
  watch.main = m.hwnd;
  m.Select("clip.avi");
  ASSERT_GT(player.Next().pid, 0);
  ASSERT_GE(watch.atBoxEnd, 0) << "no extraction box";
  EXPECT_GT(watch.atPlayerStart, watch.atBoxEnd) << "the box's picture stayed over the list for the player's first second";
}

// Another row chosen while a preview runs (here from inside its extraction
// box) is previewed once that one has ended, never in the middle of it.
TEST(PreviewDisplay, ARowChosenDuringAPreviewIsShownAfterIt) {
  if (!HaveTool("mkfs.fat") || !HaveTool("mcopy") || !HaveTool("ffmpeg")) GTEST_SKIP() << "needs dosfstools, mtools, ffmpeg";
  apptest::Harness h;
  StandInPlayer player;
  MediaOnCard card(h);
  ASSERT_TRUE(card.built);
  PreviewMain& m = *card.main;
  m.wnd->m_fileList->RemoveAll();
  m.AddRow("tone.wav");
  m.AddRow("sunset.jpg");
  apptest::Driver driver;
  int shownInsideTheBox = -1;
  std::function<void()> choose = [&] {
    if (!dynamic_cast<halvo::CPreviewProcessWnd*>(apptest::FocusedWindow())) return driver.Later(choose);
    m.wnd->m_fileList->SelectItem(1, false);
    shownInsideTheBox = m.wnd->m_previewEdit->GetObjectCount();
  };
  driver.Later(choose);
  m.wnd->m_fileList->SelectItem(0, false);
  PumpPendingMessages();
  EXPECT_EQ(shownInsideTheBox, 0) << "the photo's preview ran inside the tone's";
  // The photo's preview came last and ended the tone's player.
  EXPECT_EQ(m.wnd->m_previewEdit->GetObjectCount(), 1);
  EXPECT_EQ(fs::path(m.wnd->m_previewPicturePath).filename(), "tmp.jpg");
  EXPECT_FALSE(m.wnd->m_previewRunning);
}

// A clip that ends by itself takes its window off the pane.
TEST(PreviewDisplay, AVideoThatEndsLeavesThePaneEmpty) {
  if (!HaveTool("mkfs.fat") || !HaveTool("mcopy") || !HaveTool("ffmpeg")) GTEST_SKIP() << "needs dosfstools, mtools, ffmpeg";
  apptest::Harness h;
  StandInPlayer player("0.3");
  MediaOnCard card(h);
  ASSERT_TRUE(card.built);
  PreviewMain& m = *card.main;
  m.Select("clip.avi");
  const StandInPlayer::Run video = player.Next();
  ASSERT_GT(video.pid, 0);
  EXPECT_EQ(h.backend.Surfaces().size(), 1u);
  EXPECT_TRUE(PumpUntil([&] { return !Alive(video.pid); }));
  EXPECT_TRUE(PumpUntil([&] { return h.backend.Surfaces().empty(); })) << "the ended video's window stayed on the pane";
  EXPECT_EQ(m.wnd->m_videoSurface, 0u);
  EXPECT_TRUE(m.wnd->m_previewEdit->Blocks().empty());
  EXPECT_EQ(m.wnd->m_previewEdit->GetObjectCount(), 0);
}

TEST(PreviewDisplay, AnotherTypeNodeEmptiesThePaneAndEndsThePlayer) {
  if (!HaveTool("mkfs.fat") || !HaveTool("mcopy") || !HaveTool("ffmpeg")) GTEST_SKIP() << "needs dosfstools, mtools, ffmpeg";
  apptest::Harness h;
  StandInPlayer player;
  MediaOnCard card(h);
  ASSERT_TRUE(card.built);
  PreviewMain& m = *card.main;
  auto choose = [&](CTreeNodeUI* top) {
    ASSERT_NE(top, nullptr);
    ASSERT_GT(top->GetCountChild(), 0);
    m.wnd->m_typeTree->SelectItem(m.wnd->m_typeTree->GetItemIndex(top->GetChildNode(0)), false, true);
    PumpPendingMessages();
  };
  // The search's end shows the first node and previews its first row: the photo.
  ::PostMessage(m.hwnd, halvo::kMsgSearchFinished, 0, 0);
  PumpPendingMessages();
  ASSERT_EQ(m.wnd->m_previewEdit->GetObjectCount(), 1);

  choose(m.wnd->m_nodeVideo);
  EXPECT_EQ(m.wnd->m_previewEdit->GetObjectCount(), 0) << "the photo stayed beside the video rows";
  EXPECT_TRUE(m.wnd->m_previewEdit->Blocks().empty());

  m.wnd->m_fileList->SelectItem(0, false);
  PumpPendingMessages();
  const StandInPlayer::Run video = player.Next();
  ASSERT_GT(video.pid, 0);
  EXPECT_EQ(h.backend.Surfaces().size(), 1u);
  choose(m.wnd->m_nodeAudio);
  EXPECT_FALSE(Alive(video.pid)) << "the video played on beside the audio rows";
  EXPECT_TRUE(h.backend.Surfaces().empty());

  // Leaving the results page ends it too: its window would lie over the page.
  m.wnd->m_fileList->SelectItem(0, false);
  PumpPendingMessages();
  const StandInPlayer::Run audio = player.Next();
  ASSERT_GT(audio.pid, 0);
  m.wnd->ShowScanPage();
  EXPECT_FALSE(Alive(audio.pid));
}

TEST(PreviewDisplay, ThePlayersFailureIsToldUnderTheInformationTitle) {
  apptest::Harness h;
  apptest::Owner owner;
  FoundOnImage found;
  PreviewMain m(h, found);
  apptest::Driver driver;
  std::string title, text;
  apptest::WhenAsked(driver, [&](halvo::CMessageBox* box) {
    title = apptest::TextOf(box, "title");
    text = apptest::TextOf(box, "message");
    apptest::ClickControl(box, "okbtn");
  });
  ::PostMessage(m.hwnd, halvo::kMsgPlayerFailed, 0, 0);
  PumpPendingMessages();
  EXPECT_EQ(text, h.Text("Messages", "MSG1207"));
  EXPECT_EQ(title, h.Text("Messages", "MSG0403"));
}

TEST(PreviewDisplay, TheRealPlayerPlaysTheExtractedVideoAndAudio) {
  if (!HaveTool("mplayer") || !HaveTool("ffmpeg")) GTEST_SKIP() << "needs mplayer and ffmpeg";
  halvo::test::TempDir dir;
  const std::string ff = halvo::test::kFfmpeg;
  const std::string avi = halvo::test::MakeMedia(dir, "clip.avi", ff + " " + halvo::test::kFfmpegVideo + " {out}");
  const std::string wav = halvo::test::MakeMedia(dir, "tone.wav", ff + " " + halvo::test::kFfmpegAudio + " {out}");
  const halvo::PlayerSettings saved = halvo::Players();
  halvo::Players().outputs = {"-vo", "null", "-ao", "null"};
  // Its output shows progress: the filters it is given are its own.
  halvo::VideoPlace place;
  place.width = 190;
  place.height = 386;
  const halvo::PlayerRun video = halvo::RunPlayer(halvo::VideoPlayerArguments(avi, place));
  EXPECT_TRUE(video.started);
  EXPECT_TRUE(video.playing);
  const halvo::PlayerRun audio = halvo::RunPlayer(halvo::AudioPlayerArguments(wav));
  EXPECT_TRUE(audio.playing);
  halvo::EndPlayers();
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
  halvo::Players().player = "false";  // ends at once, prints nothing
  const UINT failed = WM_USER + 41;
  const auto args = halvo::AudioPlayerArguments("/nowhere/tmp.avi");
  {
    apptest::Owner owner;
    halvo::ChildProcess child;
    ASSERT_TRUE(halvo::StartPlayer(args, child));
    halvo::WatchPlayer(child, owner.GetHWND(), failed);
    EXPECT_EQ(std::count(owner.received.begin(), owner.received.end(), failed), 1);
  }
  apptest::Owner gone;
  const HWND hwnd = gone.GetHWND();
  ::DestroyWindow(hwnd);
  gone.received.clear();
  halvo::ChildProcess child;
  ASSERT_TRUE(halvo::StartPlayer(args, child));
  halvo::WatchPlayer(child, hwnd, failed);
  EXPECT_TRUE(gone.received.empty());
  // A player that cannot be started at all does not run.
  halvo::Players().player = "/nowhere/no-player";
  EXPECT_FALSE(halvo::RunPlayer(args).started);
  halvo::Players() = saved;
}

}  // namespace
