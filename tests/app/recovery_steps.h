#pragma once
// Steps that drive a recovery from inside its modal loops: the question box,
// the recovery window once it has finished, and a destination on another disk.
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <unistd.h>

#include "app/message_box.h"
#include "app/recover_process_wnd.h"
#include "tests/app/app_harness.h"

namespace apptest {

// A folder on another file system than the test's images (a memory one), gone at the end.
struct OtherDiskDir {
  OtherDiskDir() {
    std::error_code ec;
    const fs::path p = fs::path("/dev/shm") / ("halvo_recovery_" + std::to_string(::getpid()));
    if (fs::create_directories(p, ec)) path = p.string();
  }
  ~OtherDiskDir() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
  OtherDiskDir(const OtherDiskDir&) = delete;
  OtherDiskDir& operator=(const OtherDiskDir&) = delete;
  std::string operator/(const std::string& name) const { return path + "/" + name; }
  std::string path;
};

// The recovery window once it is there (the innermost modal window).
inline halvo::CRecoverProcessWnd* RecoveryWindow() {
  return dynamic_cast<halvo::CRecoverProcessWnd*>(FocusedWindow());
}

// Once the question box is up: what `answer` does with it.
// The box is answered at its second sighting, once it has been laid out.
inline void WhenAsked(Driver& driver, std::function<void(halvo::CMessageBox*)> answer, bool seen = false) {
  driver.Later([&driver, answer, seen] {
    auto* box = dynamic_cast<halvo::CMessageBox*>(FocusedWindow());
    if (!box || !seen) return WhenAsked(driver, answer, box != nullptr);
    answer(box);
  });
}

// Steps until the recovery has ended, then what `done` does with the window.
inline void WhenFinished(Driver& driver, std::function<void(halvo::CRecoverProcessWnd*)> done) {
  driver.Later([&driver, done] {
    auto* w = RecoveryWindow();
    CControlUI* finish = w ? w->PaintManager().FindControl("FinishBtn") : nullptr;
    // Clicked only once laid out where it shows.
    if (!finish || !finish->IsVisible() || finish->GetPos().IsEmpty()) return WhenFinished(driver, done);
    done(w);
  });
}

}  // namespace apptest
