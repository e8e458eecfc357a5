// Layout and paint of a whole kit window (kit/): 1000 x 650, headless, a list
// of 10,000 rows under a header, only the rows in view painted.
//   bench_kit_window [seconds-per-case]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_util.h"
#include "kit/driven_clock.h"
#include "kit/headless_backend.h"
#include "kit/list_text_element_ui.h"
#include "kit/list_ui.h"
#include "kit/skin.h"
#include "kit/win_api.h"
#include "kit/window_impl_base.h"

using halvo::bench::Clock;
using halvo::bench::Rate;
using halvo::bench::Seconds;

namespace {

// The list is found by its name "list" in main. The six header columns take 970 px, which fits the
// 984 px left between the 8 px insets of a 1000 px window.
const char* kLayout = R"(<Window size="1000,650" caption="0,0,0,36">
  <Font name="Tahoma" size="12" default="true"/>
  <VerticalLayout bkcolor="#FFF4F6F9">
    <HorizontalLayout height="36" bkcolor="#FF2B3A4A"><Label text="Files" textcolor="#FFFFFFFF" textpadding="12,0,0,0"/></HorizontalLayout>
    <List name="list" inset="8,8,8,8" bkcolor="#FFFFFFFF" itemaltbk="#FFF3F6FA" itemtextpadding="6,0,4,0"
          itemendellipsis="true" itemselectedimage="file='itembg2.png' source='0,30,30,60' corner='2,2,2,2'">
      <ListHeader height="25" bkimage="file='list_header_bg.png' corner='0,1,0,1'">
        <ListHeaderItem text="Name" width="260"/><ListHeaderItem text="Size" width="100"/>
        <ListHeaderItem text="Modified" width="160"/><ListHeaderItem text="Created" width="160"/>
        <ListHeaderItem text="Path" width="190"/><ListHeaderItem text="Type" width="100"/>
      </ListHeader>
    </List>
  </VerticalLayout></Window>)";

// Hands the layout text itself to the base class where a skin file is asked for, so the benchmark
// needs no layout file on disk.
class BenchWindow : public WindowImplBase {
 public:
  const char* GetWindowClassName() const override { return "BenchWnd"; }
  std::string GetSkinFile() override { return kLayout; }
};


}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
  kit::Skin skin;
  if (!skin.OpenEmbedded()) return 1;
  // Skin, backend and clock are set up before the window is created. As locals declared ahead of
  // `w` they are also destroyed after it.
  CPaintManagerUI::SetSkin(&skin);
  kit::HeadlessBackend backend;
  kit::SetCurrentBackend(&backend);
  kit::DrivenClock clock;

  BenchWindow w;
  HWND hwnd = w.Create(0, "bench", UI_WNDSTYLE_FRAME, 0, 0, 0, 1000, 650);
  auto* list = dynamic_cast<CListUI*>(w.PaintManager().FindControl("list"));
  // Exit code 2 means the window or its list is missing, 1 that the skin did not open.
  if (!hwnd || !list) return 2;
  constexpr int kRows = 10000;
  auto fill_start = Clock::now();
  for (int i = 0; i < kRows; ++i) {
    auto* row = new CListTextElementUI;
    // The scroll case below steps by this same 22 px; change both together.
    row->SetFixedHeight(22);
    list->Add(row);
    row->SetText(0, "IMG_" + std::to_string(20240000 + i) + "_holiday_at_the_sea_side.jpg");
    row->SetText(1, std::to_string(100 + i % 9000) + " KB");
    row->SetText(2, "2024-06-01 12:34:56");
    row->SetText(3, "2024-05-30 08:00:00");
    row->SetText(4, "\\DCIM\\100CANON\\");
    row->SetText(5, "jpg");
  }
  double fill = Seconds(fill_start);
  // Handles what creating and filling left in the queue, so that it is not charged to the first
  // timed case.
  PumpPendingMessages();
  // Puts a selected row near the top, so the frames painted there include the selection picture.
  list->SelectItem(3);
  CPaintManagerUI& pm = w.PaintManager();

  // A frame that lays the whole window out again (all 10,000 rows placed) and paints it all.
  double relayout = Rate(seconds, [&] {
    pm.NeedUpdate();
    pm.Paint();
  });
  // Scrolling by a row: the list places its rows again, the view is repainted.
  int pos = 0;
  double scroll = Rate(seconds, [&] {
    // Wraps at half the list's height: 10,000 * 22 / 2 = 110,000 px, so the position returns to 0
    // after 5,000 steps and stays well short of the end.
    pos = (pos + 22) % (kRows * 22 / 2);
    list->SetScrollPos(SIZE{0, pos});
    pm.Paint();
  });
  // The pointer moving over rows: two rows repainted.
  int y = 100;
  double hover = Rate(seconds, [&] {
    // Goes down in steps of one row height, so each move reaches a different row: 122, 144 and so
    // on to 606, then back to 100.
    y = y >= 600 ? 100 : y + 22;
    LRESULT ignored = 0;
    // The message goes straight to the handler, so the figure covers handling and painting but no
    // queue; the result value is not needed.
    pm.MessageHandler(WM_MOUSEMOVE, 0, MakeLParam(400, y), ignored);
    pm.Paint();
  });
  std::printf("rows: %d (filled in %.3f s)\n", kRows, fill);
  std::printf("full relayout + paint: %.0f frames/s\n", relayout);
  std::printf("scroll by one row + paint: %.0f frames/s\n", scroll);
  std::printf("hover over rows + paint: %.0f frames/s\n", hover);
  std::printf("peak RSS: %.1f MiB\n", halvo::bench::PeakRssKiB() / 1024.0);
  ::DestroyWindow(hwnd);
  return 0;
}
