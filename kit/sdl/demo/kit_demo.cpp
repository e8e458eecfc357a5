// A window that shows the kit's controls: for looking at, and for the display
// test to click. "--headless FILE.png" paints it without a display and writes it.
#include <cstdio>
#include <cstring>
#include <string>

#include "kit/headless_backend.h"
#include "kit/list_text_element_ui.h"
#include "kit/list_ui.h"
#include "kit/progress_ui.h"
#include "kit/rich_edit_ui.h"
#include "kit/sdl/sdl_backend.h"
#include "kit/skin.h"
#include "kit/tab_layout_ui.h"
#include "kit/win_api.h"
#include "kit/window_impl_base.h"

namespace {

// Fills the list and the details pane with sample data once the window is set up, then reacts to
// the recover button and the two tabs. Controls are looked up by name and skipped when the layout
// has none of that name and type.
class DemoWindow : public WindowImplBase {
 public:
  const char* GetWindowClassName() const override { return "KitDemoWnd"; }
  std::string GetSkinFile() override { return "xml/demo_window.xml"; }
  // Ends the message loop in main. The object is not deleted here; main does that.
  void OnFinalMessage(HWND) override { ::PostQuitMessage(0); }

  void InitWindow() override {
    auto* list = dynamic_cast<CListUI*>(m_PaintManager.FindControl("files"));
    const char* kinds[] = {"IMG_%04d.JPG", "holiday_%03d.png", "voice memo %d.mp3", "clip%03d.avi"};
    for (int i = 0; i < 240 && list; ++i) {
      auto* row = new CListTextElementUI;
      row->SetFixedHeight(24);
      list->Add(row);
      char name[64];
      // The four patterns take turns, each with one number: i = 0 gives IMG_0001.JPG, i = 1 gives
      // holiday_002.png.
      std::snprintf(name, sizeof name, kinds[i % 4], i + 1);
      row->SetText(0, name);
      row->SetText(1, std::to_string(120 + (i * 37) % 4000) + " KB");
      char when[32];
      // Days stop at 28, so each date exists whatever the month.
      std::snprintf(when, sizeof when, "2024-%02d-%02d %02d:%02d", 1 + i % 12, 1 + i % 28, 8 + i % 12, (i * 7) % 60);
      row->SetText(2, when);
    }
    if (auto* re = dynamic_cast<CRichEditUI*>(m_PaintManager.FindControl("details"))) {
      re->AppendLine("IMG_0001.JPG", kit::DT_LEFT, 0, 6);
      re->AppendLine("Size: 157 KB", kit::DT_LEFT, 12);
      re->AppendLine("Found in: deleted folder DCIM", kit::DT_LEFT, 12);
    }
  }

  void Notify(TNotifyUI& msg) override {
    const std::string name = msg.pSender ? msg.pSender->GetName() : std::string();
    if (msg.sType == DUI_MSGTYPE_CLICK && name == "recover") {
      // SetValue clamps: a 0..100 bar starting at 0 goes to 35, 70, then 100.
      if (auto* p = dynamic_cast<CProgressUI*>(m_PaintManager.FindControl("progress"))) p->SetValue(p->GetValue() + 35);
      if (CControlUI* s = m_PaintManager.FindControl("swatch")) s->SetBkColor(0xFF2E8B57);
      if (CControlUI* s = m_PaintManager.FindControl("status")) s->SetText("Recovered 3 files");
    } else if (msg.sType == DUI_MSGTYPE_SELECTCHANGED && (name == "tabFiles" || name == "tabDetails")) {
      if (auto* pages = dynamic_cast<CTabLayoutUI*>(m_PaintManager.FindControl("pages")))
        pages->SelectItem(name == "tabFiles" ? 0 : 1);
    }
    // The base class gets the message too, whether or not it was acted on above.
    WindowImplBase::Notify(msg);
  }
};

}  // namespace

// Exit codes: 1 without a skin, 2 without a display, 3 when the window cannot be made, 4 when the
// picture cannot be written; otherwise 0 or the message loop's code.
int main(int argc, char** argv) {
  const char* headless_png = nullptr;
  bool report = false;
  for (int i = 1; i < argc; ++i) {
    // A last argument "--headless" with no file name after it is ignored.
    if (std::strcmp(argv[i], "--headless") == 0 && i + 1 < argc) headless_png = argv[i + 1];
    if (std::strcmp(argv[i], "--report") == 0) report = true;
  }
  kit::Skin skin;
  if (!skin.OpenDefault()) {
    std::fprintf(stderr, "cannot open the skin\n");
    return 1;
  }
  CPaintManagerUI::SetSkin(&skin);
  // Both backends are declared before the window is made, so they outlive it. The SDL one does
  // nothing until Start is called.
  kit::HeadlessBackend headless;
  kit::SdlBackend sdl;
  if (headless_png) {
    kit::SetCurrentBackend(&headless);
  } else if (!sdl.Start()) {
    std::fprintf(stderr, "no display\n");
    return 2;
  }
  auto* w = new DemoWindow;
  HWND hwnd = w->Create(0, "Halvo kit demonstration", UI_WNDSTYLE_FRAME, 0, 0, 0, 720, 460);
  if (!hwnd) return 3;
  w->CenterWindow();
  if (headless_png) {
    // Painting waits for a loop turn, so the pending messages are run before the picture is taken.
    PumpPendingMessages();
    bool ok = headless.DumpPng(hwnd, headless_png);
    ::DestroyWindow(hwnd);
    delete w;
    return ok ? 0 : 4;
  }
  PumpPendingMessages();
  if (report) {
    // Where things are on the screen, for a test that clicks them.
    RECT wr;
    ::GetWindowRect(hwnd, &wr);
    std::printf("window %d %d %d %d\n", wr.left, wr.top, wr.right, wr.bottom);
    for (const char* name : {"title", "closebtn", "swatch", "recover"}) {
      if (CControlUI* c = w->PaintManager().FindControl(name)) {
        const RECT& r = c->GetPos();
        // Control positions count from the window's corner: with the window at 100,50 a control at
        // 10,5 is reported at 110,55.
        std::printf("%s %d %d %d %d\n", name, wr.left + r.left, wr.top + r.top, wr.left + r.right, wr.top + r.bottom);
      }
    }
    // The program now stays in its loop, and piped output would otherwise sit in the buffer.
    std::fflush(stdout);
  }
  int code = CPaintManagerUI::MessageLoop();
  delete w;
  return code;
}
