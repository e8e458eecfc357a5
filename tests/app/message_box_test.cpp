// The message box in each look: texts, buttons, the answer of every way of
// ending it, and the box as a modal inside another modal window.
#include <gtest/gtest.h>

#include "app/message_box.h"
#include "app/pop_up_wnd.h"
#include "tests/app/app_harness.h"

namespace {

using apptest::ClickControl;
using apptest::FocusedWindow;
using apptest::TextOf;
using halvo::CMessageBox;

enum class Way { Enter, Escape, Ok, Cancel, CloseButton };

struct Seen {
  std::string title, message, ok, cancel;
  bool boxHadFocus = false;
  bool ownerDisabled = false;
  std::string layout;
};

// Shows a box of `type` over `owner` and ends it the given way; what was on it.
UINT ShowAndEnd(apptest::Driver& driver, HWND owner, int type, const char* title, Way way, Seen& seen) {
  driver.Later([&, owner, way] {
    PumpPendingMessages();  // the box's first layout
    WindowImplBase* box = FocusedWindow();
    seen.boxHadFocus = dynamic_cast<CMessageBox*>(box) != nullptr;
    if (!box) return;
    seen.layout = box->GetSkinFile();
    seen.title = TextOf(box, "title");
    seen.message = TextOf(box, "message");
    seen.ok = TextOf(box, "okbtn");
    seen.cancel = TextOf(box, "cancelbtn");
    seen.ownerDisabled = owner && !::IsWindowEnabled(owner);
    switch (way) {
      case Way::Enter: kit::HeadlessBackend::Key(box->GetHWND(), VK_RETURN); break;
      case Way::Escape: kit::HeadlessBackend::Key(box->GetHWND(), VK_ESCAPE); break;
      case Way::Ok: ClickControl(box, "okbtn"); break;
      case Way::Cancel: ClickControl(box, "cancelbtn"); break;
      case Way::CloseButton: ClickControl(box, "closebtn"); break;
    }
  });
  return CMessageBox::Show(owner, type, title, "Your photos are safe.", 360, 170);
}

TEST(MessageBox, EachLookAnswersEveryWayOfEndingIt) {
  apptest::Harness h;
  apptest::Owner owner;
  apptest::Driver driver;
  struct Case {
    int type;
    Way way;
    UINT code;
  };
  // Escape in the boxes that ask must never answer "yes".
  const Case cases[] = {
      {0, Way::Enter, 1}, {0, Way::Escape, 1}, {0, Way::Ok, 1}, {0, Way::CloseButton, 2},
      {1, Way::Enter, 1}, {1, Way::Escape, 2}, {1, Way::Ok, 1}, {1, Way::Cancel, 2}, {1, Way::CloseButton, 2},
      {2, Way::Escape, 1}, {2, Way::Ok, 1}, {2, Way::CloseButton, 2},
      {3, Way::Escape, 1}, {3, Way::Ok, 1}, {3, Way::CloseButton, 2},
      {4, Way::Enter, 1}, {4, Way::Escape, 2}, {4, Way::Ok, 1}, {4, Way::Cancel, 2}, {4, Way::CloseButton, 2},
      {7, Way::Escape, 1}, {7, Way::Ok, 1},
  };
  for (const Case& c : cases) {
    Seen seen;
    UINT code = ShowAndEnd(driver, owner.GetHWND(), c.type, nullptr, c.way, seen);
    EXPECT_EQ(code, c.code) << "type " << c.type << " way " << static_cast<int>(c.way);
    EXPECT_TRUE(seen.boxHadFocus) << c.type;
    EXPECT_TRUE(seen.ownerDisabled) << c.type;
    EXPECT_TRUE(::IsWindowEnabled(owner.GetHWND())) << c.type;
  }
}

TEST(MessageBox, LooksCarryTheirLayoutTitleAndButtons) {
  apptest::Harness h;
  apptest::Driver driver;
  struct Case {
    int type;
    const char* title;  // null: the look's default
    const char* layout;
    std::string wantTitle;
    const char* cancel;
  };
  const Case cases[] = {
      {0, nullptr, "xml/MessageBox_Error.xml", h.Text("Messages", "MSG0401"), "<missing>"},
      {1, nullptr, "xml/MessageBox_Confirm.xml", h.Text("Messages", "MSG0402"), "Cancel"},
      {2, nullptr, "xml/MessageBox_Information.xml", h.Text("Messages", "MSG0403"), "<missing>"},
      {3, nullptr, "xml/MessageBox_Warning.xml", h.Text("Messages", "MSG0405"), "<missing>"},
      {4, nullptr, "xml/MessageBox_Question.xml", h.Text("Messages", "MSG0404"), "No"},
      {7, nullptr, "xml/MessageBox_Error.xml", h.Text("Messages", "MSG0401"), "<missing>"},
      {-1, "Own title", "xml/MessageBox_Error.xml", "Own title", "<missing>"},
      {4, "Recover here?", "xml/MessageBox_Question.xml", "Recover here?", "No"},
  };
  for (const Case& c : cases) {
    Seen seen;
    ShowAndEnd(driver, 0, c.type, c.title, Way::Ok, seen);
    EXPECT_EQ(seen.layout, c.layout) << c.type;
    EXPECT_FALSE(c.wantTitle.empty());
    EXPECT_EQ(seen.title, c.wantTitle) << c.type;
    EXPECT_EQ(seen.message, "Your photos are safe.") << c.type;
    EXPECT_EQ(seen.ok, "OK") << c.type;
    EXPECT_EQ(seen.cancel, c.cancel) << c.type;
  }
}

TEST(MessageBox, DraggedByItsCaptionButNotByItsButtons) {
  apptest::Harness h;
  apptest::Driver driver;
  std::vector<LRESULT> hits;
  driver.Later([&] {
    PumpPendingMessages();
    WindowImplBase* box = FocusedWindow();
    ASSERT_NE(box, nullptr);
    RECT wr;
    ::GetWindowRect(box->GetHWND(), &wr);
    auto hit = [&](CControlUI* c, int dx, int dy) {
      const RECT& r = c->GetPos();
      hits.push_back(::SendMessage(box->GetHWND(), WM_NCHITTEST, 0,
                                   MakeLParam(wr.left + r.left + dx, wr.top + r.top + dy)));
    };
    hit(apptest::Find(box, "title"), 20, 10);     // the caption label
    hit(apptest::Find(box, "closebtn"), 5, 5);    // a button in the caption
    hit(apptest::Find(box, "message"), 5, 5);     // below the caption
    hit(apptest::Find(box, "okbtn"), 5, 5);
    box->Close(1);
  });
  CMessageBox::Show(0, 4, nullptr, "Stop?", 350, 160);
  EXPECT_EQ(hits, (std::vector<LRESULT>{HTCAPTION, HTCLIENT, HTCLIENT, HTCLIENT}));
}

// A plain pop-up standing in for a progress window, modal over the main window.
class Plain : public halvo::CPopUpWnd {
 public:
  Plain() { SetSkinXml("SearchProcessWnd.xml"); }
  void OnFinalMessage(HWND) override {}
};

TEST(MessageBox, InsideAModalWindowLeavesTheRightWindowsDisabled) {
  apptest::Harness h;
  apptest::Owner main;
  apptest::Driver driver;
  Plain popup;
  bool mainDisabledAfterBox = false, popupEnabledAfterBox = false;
  UINT boxOverMain = 0, boxOverPopup = 0;
  Seen seen;
  driver.Later([&] {
    // A question owned by the main window (as a worker's question may be) and
    // one owned by the pop-up; the main window must stay disabled after both.
    boxOverMain = ShowAndEnd(driver, main.GetHWND(), 4, nullptr, Way::Cancel, seen);
    boxOverPopup = ShowAndEnd(driver, popup.GetHWND(), 1, nullptr, Way::Ok, seen);
    mainDisabledAfterBox = !::IsWindowEnabled(main.GetHWND());
    popupEnabledAfterBox = ::IsWindowEnabled(popup.GetHWND());
    // The pop-up's close is taken by the inner box's loop: its code still counts.
    driver.Later([&] {
      popup.Close(5);
      ShowAndEnd(driver, main.GetHWND(), 2, nullptr, Way::Ok, seen);
    });
  });
  ASSERT_TRUE(popup.CreateCentered(main.GetHWND(), 370, 220));
  UINT code = popup.ShowModal();
  EXPECT_EQ(boxOverMain, 2u);
  EXPECT_EQ(boxOverPopup, 1u);
  EXPECT_TRUE(mainDisabledAfterBox);
  EXPECT_TRUE(popupEnabledAfterBox);
  EXPECT_EQ(code, 5u);
  EXPECT_TRUE(::IsWindowEnabled(main.GetHWND()));
}

TEST(PopUpWnd, ButtonsAndEscapeGiveTheirCloseCodes) {
  apptest::Harness h;
  apptest::Owner main;
  apptest::Driver driver;
  struct Case {
    const char* what;
    UINT code;
  };
  const Case cases[] = {{"okbtn", 1}, {"cancelbtn", 2}, {"closebtn", 2}, {"escape", 2}};
  for (const Case& c : cases) {
    // A layout with all three buttons.
    halvo::CPopUpWnd* w = new halvo::CPopUpWnd();
    w->SetSkinXml("MessageBox_Question.xml");
    ASSERT_TRUE(w->CreateCentered(main.GetHWND(), 350, 160));
    EXPECT_EQ(w->GetParentHwnd(), main.GetHWND());
    HWND hw = w->GetHWND();
    driver.Later([&, w, hw] {
      PumpPendingMessages();
      if (std::string(c.what) == "escape") kit::HeadlessBackend::Key(hw, VK_ESCAPE);
      else ClickControl(w, c.what);
    });
    // A plain pop-up deletes itself when it ends.
    EXPECT_EQ(w->ShowModal(), c.code) << c.what;
    EXPECT_FALSE(::IsWindow(hw));
  }
}

}  // namespace
