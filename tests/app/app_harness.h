#pragma once
// A headless display, a driven clock, the built-in skin and a language of the
// test's own (the shipped English file copied into a temporary program folder),
// plus a helper window that runs steps from inside whatever loop is running.
#include <atomic>
#include <filesystem>
#include <poll.h>
#include <thread>
#include <fstream>
#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>
#include <string>

#include "app/app_language.h"
#include "kit/control_ui.h"
#include "kit/driven_clock.h"
#include "kit/headless_backend.h"
#include "kit/paint_manager_ui.h"
#include "kit/skin.h"
#include "kit/win_api.h"
#include "kit/window_impl_base.h"
#include "kit/window_wnd.h"
#include "texts/language_manager.h"

namespace apptest {

namespace fs = std::filesystem;

class Harness {
 public:
  Harness() {
    kit::SetCurrentBackend(&backend);
    skin.OpenEmbedded();
    CPaintManagerUI::SetSkin(&skin);
    dir = fs::temp_directory_path() / ("halvo_app_test_" + std::to_string(::getpid()));
    fs::create_directories(dir / "Languages");
    fs::copy_file(fs::path(HALVO_SOURCE_DIR) / "texts/Languages/English.ini", dir / "Languages/English.ini",
                  fs::copy_options::overwrite_existing);
    std::ofstream(dir / "config.ini") << "[DefaultLanguage]\nDefault=English\n[Languages]\nEnglish=English\n";
    language = std::make_unique<halvo::CLanguageManager>(dir.string() + "/");
    halvo::SetAppLanguage(language.get());
  }
  ~Harness() {
    PumpPendingMessages();
    halvo::SetAppLanguage(nullptr);
    CPaintManagerUI::SetSkin(nullptr);
    kit::SetCurrentBackend(nullptr);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string Text(const std::string& section, const std::string& key) {
    auto t = language->GetSection(section);
    return t[key];
  }

  kit::HeadlessBackend backend;
  kit::DrivenClock clock;
  kit::Skin skin;
  fs::path dir;
  std::unique_ptr<halvo::CLanguageManager> language;
};

// A window that runs the step posted to it, on the UI thread, inside whichever
// loop dispatches it (a modal loop included).
class Driver : public CWindowWnd {
 public:
  Driver() { Create(0, "driver", WS_POPUP, 0, 0, 0, 10, 10); }
  ~Driver() override {
    if (::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
  }
  const char* GetWindowClassName() const override { return "Driver"; }
  void Later(std::function<void()> step) {
    steps_.push_back(std::move(step));
    ::PostMessage(m_hWnd, WM_USER + 77, 0, static_cast<LPARAM>(steps_.size() - 1));
  }
  LRESULT HandleMessage(UINT msg, WPARAM w, LPARAM l) override {
    if (msg == WM_USER + 77) {
      auto step = steps_[static_cast<size_t>(l)];
      step();
      return 0;
    }
    return CWindowWnd::HandleMessage(msg, w, l);
  }

 private:
  std::vector<std::function<void()>> steps_;
};

// A plain owner standing in for the main window.
class Owner : public CWindowWnd {
 public:
  Owner() { Create(0, "main", WS_POPUP | WS_VISIBLE, 0, 100, 100, 1000, 650); }
  ~Owner() override {
    if (::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
  }
  const char* GetWindowClassName() const override { return "Owner"; }
  LRESULT HandleMessage(UINT msg, WPARAM w, LPARAM l) override {
    if (msg >= WM_USER) received.push_back(msg);
    return CWindowWnd::HandleMessage(msg, w, l);
  }
  std::vector<UINT> received;
};

#ifdef HALVO_SHOT_DIR
// Where a test writes a window's picture for a person to look at.
inline std::string ShotPath(const std::string& name) {
  fs::create_directories(HALVO_SHOT_DIR);
  return std::string(HALVO_SHOT_DIR) + "/" + name + ".png";
}
#endif

// The window that has the keyboard (the innermost modal one) as a kit window.
inline WindowImplBase* FocusedWindow() { return dynamic_cast<WindowImplBase*>(WindowFromHandle(::GetFocus())); }

inline CControlUI* Find(WindowImplBase* w, const std::string& name) {
  return w ? w->PaintManager().FindControl(name) : nullptr;
}

inline std::string TextOf(WindowImplBase* w, const std::string& name) {
  CControlUI* c = Find(w, name);
  return c ? c->GetText() : std::string("<missing>");
}

// Posts a click at the middle of the control.
inline void ClickControl(WindowImplBase* w, const std::string& name) {
  CControlUI* c = Find(w, name);
  if (!c) return;
  const RECT& r = c->GetPos();
  kit::HeadlessBackend::Click(w->GetHWND(), (r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// Keeps time moving while the UI thread waits a pause of its own (the player's
// first second, the pause before a message).
struct RunningClock {
  explicit RunningClock(kit::DrivenClock& c) : clock(c), mover([this] {
    while (!stop) {
      clock.Advance(20);
      std::this_thread::yield();
    }
  }) {}
  ~RunningClock() {
    stop = true;
    mover.join();
  }
  kit::DrivenClock& clock;
  std::atomic<bool> stop{false};
  std::thread mover;
};

// One line that a stand-in program wrote into a fifo held open at fd; the wait
// only guards against a hang when nothing comes.
inline std::string ReadLineFrom(int fd) {
  std::string text;
  while (text.find('\n') == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20000) <= 0) break;
    char piece[512];
    const ssize_t n = ::read(fd, piece, sizeof(piece));
    if (n <= 0) break;
    text.append(piece, static_cast<size_t>(n));
  }
  return text.substr(0, text.find('\n'));
}

}  // namespace apptest
