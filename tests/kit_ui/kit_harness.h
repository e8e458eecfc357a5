#pragma once
// A headless display, a driven clock and the built-in skin for kit tests, and
// a window built from a layout given as text that records its notifications.
#include <string>
#include <vector>

#include "kit/control_ui.h"
#include "kit/driven_clock.h"
#include "kit/headless_backend.h"
#include "kit/paint_manager_ui.h"
#include "kit/skin.h"
#include "kit/win_api.h"
#include "kit/window_impl_base.h"

namespace kittest {

class Harness {
 public:
  Harness() {
    kit::SetCurrentBackend(&backend);
    skin.OpenEmbedded();
    CPaintManagerUI::SetSkin(&skin);
  }
  ~Harness() {
    PumpPendingMessages();
    CPaintManagerUI::SetSkin(nullptr);
    kit::SetCurrentBackend(nullptr);
  }
  kit::HeadlessBackend backend;
  kit::DrivenClock clock;
  kit::Skin skin;
};

class LayoutWindow : public WindowImplBase {
 public:
  explicit LayoutWindow(std::string xml) : xml_(std::move(xml)) {}
  const char* GetWindowClassName() const override { return "LayoutWindow"; }
  std::string GetSkinFile() override { return xml_; }
  void Notify(TNotifyUI& msg) override {
    notes.push_back(msg.sType + ":" + (msg.pSender ? msg.pSender->GetName() : std::string()));
    WindowImplBase::Notify(msg);
  }
  // Opens the window at 0,0 with the size and lays it out and paints it.
  HWND Open(int w, int h) {
    HWND hwnd = Create(0, "test", UI_WNDSTYLE_FRAME, 0, 0, 0, w, h);
    PumpPendingMessages();
    return hwnd;
  }
  CControlUI* Find(const std::string& name) { return m_PaintManager.FindControl(name); }
  template <typename T>
  T* As(const std::string& name) {
    return dynamic_cast<T*>(Find(name));
  }
  // The notifications since the last call, and forgets them.
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(notes);
    return out;
  }
  std::vector<std::string> notes;

 private:
  std::string xml_;
};

inline POINT Center(CControlUI* c) {
  const RECT& r = c->GetPos();
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

inline void Click(HWND h, CControlUI* c) {
  POINT p = Center(c);
  kit::HeadlessBackend::Click(h, p.x, p.y);
  PumpPendingMessages();
}

}  // namespace kittest
