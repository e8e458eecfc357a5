// The results page of the main window (app/): 100,000 finds grouped into the
// type tree, one node's 100,000 rows listed, sorted by each column and
// scrolled with only the rows in view painted. (Recovery speed: bench_recover.)
//   bench_results
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>

#include "app/app_language.h"
#include "app/main_wnd.h"
#include "app/results_grouping.h"
#include "bench/bench_util.h"
#include "kit/driven_clock.h"
#include "kit/headless_backend.h"
#include "kit/list_ui.h"
#include "kit/skin.h"
#include "kit/win_api.h"
#include "texts/language_manager.h"

using halvo::bench::Clock;
using halvo::bench::Seconds;
namespace fs = std::filesystem;

// Sets up a headless window with its own small language folder, fills the find list directly
// instead of scanning, then sends the message that ends a search and times what the window does
// with it.
int main(int argc, char** argv) {
  kit::HeadlessBackend backend;
  kit::SetCurrentBackend(&backend);
  kit::DrivenClock clock;
  kit::Skin skin;
  if (!skin.OpenEmbedded()) return 1;
  CPaintManagerUI::SetSkin(&skin);
  // The process id keeps runs side by side apart, which matters because copy_file throws when its
  // target already exists.
  const fs::path dir = fs::temp_directory_path() / ("halvo_bench_results_" + std::to_string(::getpid()));
  fs::create_directories(dir / "Languages");
  fs::copy_file(fs::path(HALVO_SOURCE_DIR) / "texts/Languages/English.ini", dir / "Languages/English.ini");
  std::ofstream(dir / "config.ini") << "[DefaultLanguage]\nDefault=English\n[Languages]\nEnglish=English\n";
  auto language = std::make_unique<halvo::CLanguageManager>(dir.string() + "/");
  // Only the raw pointer is handed over, so it is set back to null at the end, before `language`
  // is destroyed.
  halvo::SetAppLanguage(language.get());

  auto* wnd = new halvo::CMainWnd;
  HWND hwnd = wnd->Create(0, halvo::kMainWndTitle, 0x10CF0000u, 0x60000u, 0, 0, 1000, 650);
  PumpPendingMessages();
  const int kFiles = argc > 1 ? std::atoi(argv[1]) : 100000;
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  wnd->m_foundFiles.reserve(kFiles);
  for (int i = 0; i < kFiles; ++i) {
    halvo::FoundFileRecord r = halvo::MakeEmptyRecord();
    // With the default 100,000 files, 7919 shares no factor with the count, so every name is
    // different and they come in scattered order (0, 7919, 15838, ...). The name sort therefore
    // has real work to do.
    std::snprintf(r.Name, sizeof r.Name, "IMG_%08d_holiday.jpg", (i * 7919) % kFiles);
    r.FileSize = static_cast<uint64_t>((i * 104729) % 5000000);
    // Only 977 different times occur, so about 102 rows share each one and the sort meets many
    // ties.
    r.LastWriteTime = 133000000000000000ull + static_cast<uint64_t>(i % 977) * 36000000000ull;
    // One unit earlier than the write time, so both time columns have the same order.
    r.CreationTime = r.LastWriteTime - 1;
    r.RecordNumber = static_cast<uint32_t>(i);
    wnd->m_foundFiles.push_back(r);
  }
  // Filled only for the timing; every name ends in .jpg, so the finds share one extension.
  std::map<std::string, std::vector<size_t>> groups;
  auto t = Clock::now();
  halvo::GroupByExtension(wnd->m_foundFiles, groups);
  const double group = Seconds(t);
  // Grouping, the tree, the list of the first node (all 100,000) and its first layout and paint.
  t = Clock::now();
  ::SendMessage(hwnd, halvo::kMsgSearchFinished, 0, 0);
  CPaintManagerUI& pm = wnd->PaintManager();
  pm.NeedUpdate();
  pm.Paint();
  const double fill = Seconds(t);
  auto* list = dynamic_cast<CListUI*>(pm.FindControl("FileList"));
  std::printf("finds: %d, rows listed: %d\n", kFiles, list ? list->GetCount() : -1);
  std::printf("grouping alone: %.3f s\n", group);
  std::printf("search finished -> tree + 100,000 rows + paint: %.3f s\n", fill);
  for (const char* header : {"FileName", "Size", "ModifiedTime", "CreatedTime", "Path", "Type"}) {
    CControlUI* item = pm.FindControl(header);
    TNotifyUI msg;
    // Builds the notification a click on the header would bring and passes it to the handler
    // directly.
    msg.sType = DUI_MSGTYPE_HEADERCLICK;
    msg.pSender = item;
    t = Clock::now();
    wnd->OnHeaderClick(msg);
    pm.Paint();
    std::printf("sort by %-12s + paint: %.3f s\n", header, Seconds(t));
  }
  t = Clock::now();
  int frames = 0;
  // 200 frames of 500 px each (20 * 25), the last at position 99,500.
  for (int pos = 0; pos < 200 * 20; pos += 20, ++frames) {
    list->SetScrollPos(SIZE{0, pos * 25});
    pm.Paint();
  }
  std::printf("scroll + paint: %.2f ms a frame over %d frames\n", Seconds(t) * 1000 / frames, frames);
  std::printf("peak RSS: %.1f MiB\n", halvo::bench::PeakRssKiB() / 1024.0);
  ::DestroyWindow(hwnd);
  // Lets messages left by the closing window run while the language, skin and backend still exist.
  PumpPendingMessages();
  halvo::SetAppLanguage(nullptr);
  fs::remove_all(dir);
  return 0;
}
