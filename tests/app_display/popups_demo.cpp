// Pop-ups in a real window for the display tests, with where their controls
// are printed for xdotool: the cancel question of a progress window (prints the
// answer when it ends), or with "file-dialog FOLDER" the open dialog of our own
// over FOLDER (prints the chosen path, or "cancelled").
#include <cstdio>
#include <cstring>
#include <string>

#include "app/app_language.h"
#include "app/message_box.h"
#include "app/shell_dialog.h"
#include "kit/control_ui.h"
#include "kit/paint_manager_ui.h"
#include "kit/sdl/sdl_backend.h"
#include "kit/skin.h"
#include "kit/win_api.h"
#include "kit/window_impl_base.h"

namespace {

// Prints where the box's controls are once it is on screen.
class Reporter : public CWindowWnd {
 public:
  const char* GetWindowClassName() const override { return "Reporter"; }
  LRESULT HandleMessage(UINT msg, WPARAM w, LPARAM l) override {
    if (msg == WM_USER + 1) {
      PumpPendingMessages();
      auto* box = dynamic_cast<WindowImplBase*>(WindowFromHandle(::GetFocus()));
      if (!box) {
        ::PostMessage(m_hWnd, WM_USER + 1, 0, 0);
        return 0;
      }
      RECT wr;
      ::GetWindowRect(box->GetHWND(), &wr);
      std::printf("window %d %d %d %d\n", wr.left, wr.top, wr.right, wr.bottom);
      for (const char* name : {"title", "Title", "message", "PathEdit", "EntryList", "okbtn", "cancelbtn"}) {
        if (CControlUI* c = box->PaintManager().FindControl(name)) {
          const RECT& r = c->GetPos();
          std::printf("%s %d %d %d %d\n", name, wr.left + r.left, wr.top + r.top, wr.left + r.right,
                      wr.top + r.bottom);
        }
      }
      std::fflush(stdout);
      return 0;
    }
    return CWindowWnd::HandleMessage(msg, w, l);
  }
};

}  // namespace

int main(int argc, char** argv) {
  kit::Skin skin;
  if (!skin.OpenDefault()) return 1;
  CPaintManagerUI::SetSkin(&skin);
  kit::SdlBackend sdl;
  if (!sdl.Start()) {
    std::fprintf(stderr, "no display\n");
    return 2;
  }
  halvo::CLanguageManager language(std::string(HALVO_SOURCE_DIR) + "/texts/");
  halvo::SetAppLanguage(&language);
  Reporter reporter;
  reporter.Create(0, "reporter", WS_POPUP, 0, 0, 0, 1, 1);
  ::PostMessage(reporter.GetHWND(), WM_USER + 1, 0, 0);
  if (argc == 3 && std::strcmp(argv[1], "file-dialog") == 0) {
    halvo::ShellDialogRequest request;
    request.kind = halvo::ShellDialogKind::kOpenFile;
    request.filters = {{"Image Files (*.img)", "*.img"}};
    request.initialPath = argv[2];
    std::string chosen;
    if (halvo::RunShellDialog(request, chosen)) std::printf("chosen %s\n", chosen.c_str());
    else std::printf("cancelled\n");
  } else {
    std::string question = language.GetSection("Messages")["MSG0709"];
    UINT answer = halvo::CMessageBox::Show(0, halvo::MB_TYPE_QUESTION, nullptr, question, 350, 160);
    std::printf("answer %u\n", answer);
  }
  std::fflush(stdout);
  ::DestroyWindow(reporter.GetHWND());
  halvo::SetAppLanguage(nullptr);
  return 0;
}
