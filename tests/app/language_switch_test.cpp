// A switch of language: the main window hears of it (WM_USER+6) and takes the
// new texts; message boxes and progress windows opened afterwards show them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/message_box.h"
#include "app/progress_wnd.h"
#include "tests/app/app_harness.h"

namespace {

using apptest::FocusedWindow;
using apptest::TextOf;

constexpr UINT kLanguageChanged = WM_USER + 6;
static_assert(kLanguageChanged == 1030);

// Stands in for the main window: re-reads its section when told of a change.
class FakeMain : public halvo::CPopUpWnd {
 public:
  FakeMain() { SetSkinXml("SearchProcessWnd.xml"); }
  void OnFinalMessage(HWND) override {}
  LRESULT HandleMessage(UINT msg, WPARAM w, LPARAM l) override {
    if (msg == kLanguageChanged) {
      ApplyLanguage("SearchProcessWnd");
      return 1;
    }
    return CPopUpWnd::HandleMessage(msg, w, l);
  }
};

class QuickWork : public halvo::CProgressWnd {
 public:
  QuickWork() : CProgressWnd({"ScanWnd", "MSG0709", false, 0, 0}) { SetSkinXml("ScanProcessWnd.xml"); }
  UINT RunWork() override { return 1; }
};

TEST(LanguageSwitch, NewTextsReachTheMainWindowAndEveryWindowOpenedAfter) {
  apptest::Harness h;
  {
    // A second language: the English file with a few texts of its own.
    std::ifstream in(h.dir / "Languages/English.ini");
    std::stringstream all;
    all << in.rdbuf();
    std::string text = all.str();
    auto swap = [&](const std::string& from, const std::string& to) {
      auto at = text.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      text.replace(at, from.size(), to);
    };
    swap("MSG0404=Question", "MSG0404=Frage");
    swap("okbtn=OK", "okbtn=Ja");
    swap("[SearchProcessWnd]\nTitle=Gathering what was found", "[SearchProcessWnd]\nTitle=Ergebnisse sammeln");
    swap("[ScanWnd]\nTitle=Searching for lost files", "[ScanWnd]\nTitle=Suche nach Dateien");
    std::ofstream(h.dir / "Languages/Plain.ini") << text;
  }
  FakeMain main;
  ASSERT_TRUE(main.CreateCentered(0, 370, 220));
  PumpPendingMessages();
  main.ApplyLanguage("SearchProcessWnd");
  EXPECT_EQ(TextOf(&main, "Title"), "Gathering what was found");

  h.language->SetLanguage("Plain");
  ::PostMessage(main.GetHWND(), kLanguageChanged, 0, 0);
  PumpPendingMessages();
  EXPECT_EQ(TextOf(&main, "Title"), "Ergebnisse sammeln");

  apptest::Driver driver;
  std::string title, ok;
  driver.Later([&] {
    PumpPendingMessages();
    WindowImplBase* box = FocusedWindow();
    title = TextOf(box, "title");
    ok = TextOf(box, "okbtn");
    box->Close(1);
  });
  halvo::CMessageBox::Show(main.GetHWND(), halvo::MB_TYPE_QUESTION, nullptr, "?", 350, 160);
  EXPECT_EQ(title, "Frage");
  EXPECT_EQ(ok, "Ja");

  QuickWork work;
  ASSERT_TRUE(work.CreateCentered(main.GetHWND(), 350, 250));
  EXPECT_EQ(work.ShowModal(), 1u);
  EXPECT_EQ(TextOf(&work, "Title"), "Suche nach Dateien");
  ::DestroyWindow(main.GetHWND());
}

}  // namespace
