// The window base: caption and border hit tests, title-bar buttons, Escape,
// the first notification.
#include <gtest/gtest.h>

#include "kit/headless_backend.h"
#include "kit_harness.h"

namespace {

using kittest::Harness;
using kittest::LayoutWindow;
using Notes = std::vector<std::string>;

// In a window 300 wide the three visible buttons take the right end of the caption row: minimise
// from 240, maximise from 260, close from 280. The restore button starts hidden and takes no room.
// The title label gets the remaining width.
const char* kFrame = R"(<Window size="300,200" caption="0,0,0,30" sizebox="4,4,4,4" mininfo="200,100">
  <VerticalLayout><HorizontalLayout height="30"><Label name="title"/>
    <Button name="minbtn" width="20"/><Button name="maxbtn" width="20"/>
    <Button name="restorebtn" width="20" visible="false"/><Button name="closebtn" width="20"/></HorizontalLayout>
  <Control name="body"/></VerticalLayout></Window>)";

TEST(KitWindowBase, HitTestsCaptionBordersAndButtons) {
  Harness h;
  LayoutWindow w(kFrame);
  HWND hwnd = w.Open(300, 200);
  RECT rc;
  ::GetWindowRect(hwnd, &rc);
  struct Case {
    int x, y;
    LRESULT hit;
  };
  // With a 4-pixel size border, x = 298 lies past 296 and y = 198 past 196, so both count as
  // edges. At (150,1) the point is in the caption too, and the border wins. (290,15) is in the
  // caption strip but over the close button.
  const Case cases[] = {
      {1, 1, HTTOPLEFT},     {298, 1, HTTOPRIGHT},     {1, 198, HTBOTTOMLEFT}, {298, 198, HTBOTTOMRIGHT},
      {150, 1, HTTOP},       {150, 198, HTBOTTOM},     {1, 100, HTLEFT},       {298, 100, HTRIGHT},
      {100, 15, HTCAPTION},  {290, 15, HTCLIENT},  // the close button stays pressable
      {150, 100, HTCLIENT},
  };
  // WM_NCHITTEST carries screen coordinates, so the window's own position is added to each point.
  for (const Case& c : cases)
    EXPECT_EQ(::SendMessage(hwnd, WM_NCHITTEST, 0, MakeLParam(rc.left + c.x, rc.top + c.y)), c.hit)
        << c.x << "," << c.y;
  // The message fills in a plain SIZE here, not the Windows MINMAXINFO structure. Starting from
  // 1,1 makes an unanswered message fail the checks.
  SIZE least{1, 1};
  ::SendMessage(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&least));
  EXPECT_EQ(least.cx, 200);
  EXPECT_EQ(least.cy, 100);
  ::DestroyWindow(hwnd);
}

TEST(KitWindowBase, TitleButtonsMaximiseRestoreAndClose) {
  Harness h;
  h.backend.SetWorkArea(RECT{0, 0, 800, 600});
  LayoutWindow w(kFrame);
  HWND hwnd = w.Open(300, 200);
  Notes first = w.Take();
  // The first notification must come exactly once, however many messages opening the window
  // causes.
  EXPECT_EQ(std::count(first.begin(), first.end(), "windowinit:"), 1);
  kittest::Click(hwnd, w.Find("maxbtn"));
  EXPECT_TRUE(::IsZoomed(hwnd));
  RECT rc;
  ::GetWindowRect(hwnd, &rc);
  // Maximising fills the work area set on the backend at the start of the test.
  EXPECT_EQ(rc, (RECT{0, 0, 800, 600}));
  // The zoomed state and the window rectangle are checked straight after the click, but the button
  // swap and the new layout only once pending messages have run.
  PumpPendingMessages();
  EXPECT_FALSE(w.Find("maxbtn")->IsVisible());
  EXPECT_TRUE(w.Find("restorebtn")->IsVisible());
  EXPECT_EQ(w.Find("body")->GetPos().right, 800);  // laid out at the new size
  kittest::Click(hwnd, w.Find("restorebtn"));
  EXPECT_FALSE(::IsZoomed(hwnd));
  ::GetWindowRect(hwnd, &rc);
  // Restoring brings back the width from before maximising, not the work area's.
  EXPECT_EQ(rc.Width(), 300);
  kittest::Click(hwnd, w.Find("minbtn"));
  EXPECT_TRUE(::IsIconic(hwnd));
  ::ShowWindow(hwnd, SW_RESTORE);
  PumpPendingMessages();
  kittest::Click(hwnd, w.Find("closebtn"));
  PumpPendingMessages();
  EXPECT_FALSE(::IsWindow(hwnd));
}

TEST(KitWindowBase, EscapeEndsAModalWindowWithCodeOne) {
  Harness h;
  LayoutWindow owner(kFrame);
  HWND ho = owner.Open(300, 200);
  LayoutWindow box(kFrame);
  HWND hb = box.Create(ho, "box", UI_WNDSTYLE_DIALOG, 0, 0, 0, 200, 100);
  box.CenterWindow();
  // Both keys are given before the modal loop starts, and its result must still be the 1 that
  // Escape stands for.
  kit::HeadlessBackend::Key(hb, VK_RETURN);  // Enter is left to the window
  kit::HeadlessBackend::Key(hb, VK_ESCAPE);
  EXPECT_EQ(box.ShowModal(), 1u);
  EXPECT_FALSE(::IsWindow(hb));
  EXPECT_TRUE(::IsWindowEnabled(ho));
  ::DestroyWindow(ho);
}

}  // namespace

namespace {

TEST(KitWindowBase, TooltipShowsAfterThePointerRestsAndHidesWhenItLeaves) {
  kittest::Harness h;
  kittest::LayoutWindow w(R"(<Window size="200,100"><HorizontalLayout>
      <Button name="tipped" width="100" tooltip="Scan the whole disk"/><Control name="plain"/></HorizontalLayout></Window>)");
  HWND hwnd = w.Open(200, 100);
  CPaintManagerUI& pm = w.PaintManager();
  kit::HeadlessBackend::MouseMove(hwnd, 50, 50);
  PumpPendingMessages();
  // The two steps pin the delay exactly: one millisecond short shows nothing, and the last
  // millisecond brings the tooltip up.
  h.clock.Advance(CPaintManagerUI::kTooltipDelayMs - 1);
  PumpPendingMessages();
  EXPECT_EQ(pm.GetTooltipWindow(), 0u);
  h.clock.Advance(1);
  PumpPendingMessages();
  ASSERT_NE(pm.GetTooltipWindow(), 0u);
  EXPECT_EQ(pm.GetTooltipText(), "Scan the whole disk");
  EXPECT_EQ(::GetFocus(), hwnd);  // shown without taking the focus
  // The first button fills x 0 to 99 and the plain control the rest, so 150 is over a control
  // without a tooltip.
  kit::HeadlessBackend::MouseMove(hwnd, 150, 50);
  PumpPendingMessages();
  EXPECT_EQ(pm.GetTooltipWindow(), 0u);
  h.clock.Advance(1000);
  PumpPendingMessages();
  EXPECT_EQ(pm.GetTooltipWindow(), 0u);  // the other control has none
  ::DestroyWindow(hwnd);
}

}  // namespace

// The program's icon group is the skin's drawn icon; a number that names no
// icon leaves the window as it was.
TEST(KitWindowBase, IconComesFromTheSkin) {
  Harness h;
  LayoutWindow w(R"(<Window size="100,100"><Control/></Window>)");
  HWND hwnd = w.Open(100, 100);
  w.SetIcon(7);
  // The unknown number is tried first, while the width is still 0, so an icon set by mistake would
  // show.
  EXPECT_EQ(h.backend.Find(hwnd)->iconWidth, 0);
  w.SetIcon(CWindowWnd::kAppIconResource);
  EXPECT_EQ(h.backend.Find(hwnd)->iconWidth, 48);
  EXPECT_EQ(h.backend.Find(hwnd)->iconHeight, 48);
  ::DestroyWindow(hwnd);
}

// A tooltip longer than a line wraps within its width instead of being cut.
TEST(KitWindowBase, LongTooltipWrapsOntoMoreLines) {
  Harness h;
  std::string longTip;
  // Thirty repeats of 20 characters plus "END" make 603 characters, too many for one line.
  for (int i = 0; i < 30; ++i) longTip += "recovered file name ";
  longTip += "END";
  LayoutWindow w(R"(<Window size="200,100"><HorizontalLayout><Button name="short" width="100" tooltip="Short"/>
      <Button name="long" width="100"/></HorizontalLayout></Window>)");
  HWND hwnd = w.Open(200, 100);
  w.Find("long")->SetToolTip(longTip);
  CPaintManagerUI& pm = w.PaintManager();
  RECT shortRect{}, longRect{};
  // The same steps measure both tooltips: x = 50 is over the short button, x = 150 over the long
  // one.
  for (auto [x, rect] : {std::pair{50, &shortRect}, std::pair{150, &longRect}}) {
    kit::HeadlessBackend::MouseMove(hwnd, x, 50);
    PumpPendingMessages();
    h.clock.Advance(CPaintManagerUI::kTooltipDelayMs);
    PumpPendingMessages();
    ASSERT_NE(pm.GetTooltipWindow(), 0u);
    ::GetWindowRect(pm.GetTooltipWindow(), rect);
    // Moving to the other button takes the pointer off the one just measured, so its tooltip is
    // not left over for the next round.
    kit::HeadlessBackend::MouseMove(hwnd, x == 50 ? 150 : 50, 50);
    PumpPendingMessages();
  }
  EXPECT_LE(longRect.right - longRect.left, 600);
  // The bound is relative to the one-line tooltip, so it does not depend on the font: if the short
  // one is 24 high, the long one must be at least 56.
  EXPECT_GE(longRect.bottom - longRect.top, 3 * (shortRect.bottom - shortRect.top) - 16);
  ::DestroyWindow(hwnd);
}
