// The assist button's popup menu on the real main window: where it opens, the
// web pages through a stand-in opener, the language sub-menu switching every
// text, and Exit.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>

#include "app/main_wnd.h"
#include "app/menu_wnd.h"
#include "kit/menu_element_ui.h"
#include "tests/app/app_harness.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using halvo::CMainWnd;

struct MenuMain {
  // The harness is not kept, but asking for it makes sure that one exists before the window is
  // created.
  explicit MenuMain(apptest::Harness& h) {
    wnd = new CMainWnd;
    hwnd = wnd->Create(0, halvo::kMainWndTitle, 0x10CF0000u, 0x60000u, 0, 0, 800, 500);
    PumpPendingMessages();
  }
  // The Exit item may have destroyed the window already. The loop is run in either case, to take
  // the quit message off the queue before the next test.
  ~MenuMain() {
    if (::IsWindow(hwnd)) ::DestroyWindow(hwnd);
    CPaintManagerUI::MessageLoop();
  }
  // The menu window that has the keyboard, after a click on the assist button.
  WindowImplBase* OpenMenu() {
    apptest::ClickControl(wnd, "BtnAssist");
    PumpPendingMessages();
    WindowImplBase* w = apptest::FocusedWindow();
    // Compares the class name so that the main window, if it still has the keyboard, is not taken
    // for the menu. Null means that no menu opened.
    return w && std::string(w->GetWindowClassName()) == "MenuWindow" ? w : nullptr;
  }
  // Choosing an item can close and delete the menu, so w must not be used after this unless the
  // item keeps it open, as "item_language" does.
  void Click(WindowImplBase* w, const std::string& name) {
    apptest::ClickControl(w, name);
    PumpPendingMessages();
  }
  CMainWnd* wnd;
  HWND hwnd;
};

// Counts through the list of receivers that menu windows register with; other kinds of receiver
// are left out by the cast. Zero means that the root menu and its sub-menus are all gone.
int OpenMenuWindows() {
  int n = 0;
  for (ReceiverImpl* r : g_contextMenuObserver.Receivers())
    if (dynamic_cast<halvo::CMenuWindow*>(r)) ++n;
  return n;
}

TEST(AssistMenu, OpensBelowItsButtonAndItsPagesGoToTheOpener) {
  apptest::Harness h;
  halvo::test::TempDir dir;
  const std::string fifo = dir / "opened";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opened for reading and writing, so that the open does not wait for a writer and the pipe does
  // not report its end each time the script finishes and closes its side.
  const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  const std::string opener = dir / "xdg-open";
  // The script writes each argument it gets on a line of its own, so one opened page gives one
  // line to read.
  std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << fifo << "'\n";
  fs::permissions(opener, fs::perms::owner_all);
  // MenuLinks hands out shared settings, so a copy is kept and put back at the end; otherwise
  // later tests would use this opener.
  halvo::MenuLinkSettings saved = halvo::MenuLinks();
  halvo::MenuLinks().opener = opener;
  // The address carries the item's message number: WM_USER + 100 becomes a page ending in "/100",
  // which shows which item was chosen.
  halvo::MenuLinks().link = [](UINT m) { return "https://pages.example/" + std::to_string(m - WM_USER); };
  {
    MenuMain m(h);
    WindowImplBase* menu = m.OpenMenu();
    ASSERT_NE(menu, nullptr);
    // Its top-left corner at the button's bottom-left, less the list's inset.
    CControlUI* button = m.wnd->PaintManager().FindControl("BtnAssist");
    POINT corner{button->GetPos().left, button->GetPos().bottom};
    ::ClientToScreen(m.hwnd, &corner);
    RECT r;
    ::GetWindowRect(menu->GetHWND(), &r);
    EXPECT_EQ(r.left, corner.x - 5);
    EXPECT_EQ(r.top, corner.y - 5);
    EXPECT_EQ(apptest::TextOf(menu, "item_help"), h.Text("MenuWnd", "item_help"));
    std::filesystem::create_directories(HALVO_SHOT_DIR);
    h.backend.DumpPng(menu->GetHWND(), std::string(HALVO_SHOT_DIR) + "/assist_menu.png");

    struct Case {
      const char* item;
      int message;
    } cases[] = {{"item_help", 100}, {"item_faq", 101}, {"item_about", 104}, {"item_support", 105}};
    for (const Case& c : cases) {
      // The first round uses the menu opened above; later ones need a new one, because choosing an
      // item closes it. The name is compared as a std::string, as two char pointers would compare
      // by address.
      WindowImplBase* w = c.item == std::string("item_help") ? menu : m.OpenMenu();
      ASSERT_NE(w, nullptr) << c.item;
      m.Click(w, c.item);
      EXPECT_EQ(apptest::ReadLineFrom(fd), "https://pages.example/" + std::to_string(c.message)) << c.item;
      // A chosen item closes the menu.
      EXPECT_EQ(OpenMenuWindows(), 0) << c.item;
    }
    // Escape closes it too.
    WindowImplBase* w = m.OpenMenu();
    ASSERT_NE(w, nullptr);
    kit::HeadlessBackend::Key(w->GetHWND(), VK_ESCAPE);
    PumpPendingMessages();
    EXPECT_EQ(OpenMenuWindows(), 0);
    // Exit closes the main window without a question.
    w = m.OpenMenu();
    ASSERT_NE(w, nullptr);
    // Has to come last in this block, since it takes the main window with it and no further menu
    // could be opened.
    m.Click(w, "item_exit");
    EXPECT_FALSE(::IsWindow(m.hwnd));
  }
  halvo::MenuLinks() = saved;
  ::close(fd);
}

// The contrast ratio of two colours, by their relative luminance.
double Contrast(kit::Color a, kit::Color b) {
  // Takes red, green and blue from bits 16, 8 and 0 and leaves out alpha. Each channel is made
  // linear before weighting, so white gives 1 and black 0.
  auto luminance = [](kit::Color c) {
    double sum = 0;
    const double weights[] = {0.2126, 0.7152, 0.0722};
    for (int i = 0; i < 3; ++i) {
      double v = ((c >> (16 - 8 * i)) & 0xFF) / 255.0;
      sum += weights[i] * (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
    }
    return sum;
  };
  double x = luminance(a), y = luminance(b);
  // Dividing the lighter by the darker makes the order of the arguments irrelevant. Black and
  // white give 1.05 / 0.05 = 21, equal colours give 1.
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// The strongest contrast to `ground` of any pixel in the box.
double StrongestIn(const kit::HeadlessBackend& backend, HWND hwnd, const RECT& box, kit::Color ground) {
  // Starts at the lowest possible ratio, so a box holding nothing but the ground colour gives 1
  // and fails both limits below.
  double best = 1;
  for (int y = box.top; y < box.bottom; ++y)
    for (int x = box.left; x < box.right; ++x) best = std::max(best, Contrast(backend.PixelAt(hwnd, x, y), ground));
  return best;
}

// Each item's icon and text stay readable on the white menu and on the
// highlight of the item under the pointer.
TEST(AssistMenu, IconsAndTextsReadableOnTheItemUnderThePointerAndOff) {
  apptest::Harness h;
  MenuMain m(h);
  WindowImplBase* menu = m.OpenMenu();
  ASSERT_NE(menu, nullptr);
  HWND hwnd = menu->GetHWND();
  for (const char* name : {"item_help", "item_faq", "item_about", "item_support", "item_exit"}) {
    CControlUI* item = apptest::Find(menu, name);
    ASSERT_NE(item, nullptr) << name;
    const RECT r = item->GetPos();
    const int middle = (r.top + r.bottom) / 2;
    // A 16 by 16 square centred on the item's height. The text box starts 5 pixels to its right,
    // so neither can pass on the strength of the other's pixels.
    const RECT icon{r.left + 4, middle - 8, r.left + 20, middle + 8};
    const RECT text{r.left + 25, r.top + 4, r.left + 60, r.bottom - 4};
    for (bool hot : {false, true}) {
      // The point (1, 1) lies in the menu's inset, outside the items, so no item is highlighted
      // there.
      kit::HeadlessBackend::MouseMove(hwnd, hot ? r.right - 8 : 1, hot ? middle : 1);
      PumpPendingMessages();
      SCOPED_TRACE(std::string(name) + (hot ? " under the pointer" : " off"));
      // The ground is read again for each state, near the right end of the item and clear of both
      // boxes, so the highlight is judged by its own colour.
      kit::Color ground = h.backend.PixelAt(hwnd, r.right - 8, middle);
      EXPECT_GE(StrongestIn(h.backend, hwnd, icon, ground), 3.0) << "icon";
      EXPECT_GE(StrongestIn(h.backend, hwnd, text, ground), 4.5) << "text";
    }
  }
  std::filesystem::create_directories(HALVO_SHOT_DIR);
  // The pointer is still on the last item, so the picture shows "item_exit" highlighted.
  h.backend.DumpPng(hwnd, std::string(HALVO_SHOT_DIR) + "/assist_menu_hot.png");
  kit::HeadlessBackend::Key(hwnd, VK_ESCAPE);
  PumpPendingMessages();
}

TEST(AssistMenu, TheLanguageSubMenuSwitchesEveryText) {
  apptest::Harness h;
  // A second language: the English file with its own texts.
  std::ifstream in(h.dir / "Languages/English.ini");
  std::string english((std::istreambuf_iterator<char>(in)), {});
  // A pattern that is not found leaves the text as it was without any error; the checks for the
  // German texts further down would then fail.
  std::string deutsch = std::regex_replace(english, std::regex("BtnRecoverMode=Recover Files"), "BtnRecoverMode=Dateien retten");
  deutsch = std::regex_replace(deutsch, std::regex("item_help=Help"), "item_help=Hilfe");
  std::ofstream(h.dir / "Languages/Deutsch.ini") << deutsch;
  std::ofstream(h.dir / "config.ini") << "[DefaultLanguage]\nDefault=English\n[Languages]\nEnglish=English\nDeutsch=Deutsch\n";
  // The assignment destroys the harness's former manager, so the program must be pointed at the
  // new one before the main window is created and asks for texts.
  h.language = std::make_unique<halvo::CLanguageManager>(h.dir.string() + "/");
  halvo::SetAppLanguage(h.language.get());

  MenuMain m(h);
  EXPECT_EQ(apptest::TextOf(m.wnd, "BtnRecoverMode"), "Recover Files");
  WindowImplBase* menu = m.OpenMenu();
  ASSERT_NE(menu, nullptr);
  auto* language = dynamic_cast<CMenuElementUI*>(apptest::Find(menu, "item_language"));
  ASSERT_NE(language, nullptr);
  // The languages of the configuration, in order; the current one marked.
  ASSERT_EQ(language->GetSubItemCount(), 2);
  EXPECT_EQ(language->GetSubItemAt(0)->GetName(), "English");
  EXPECT_EQ(language->GetSubItemAt(1)->GetName(), "Deutsch");
  // The mark is a child control of the element, so a count of 1 means current and 0 means not.
  EXPECT_EQ(language->GetSubItemAt(0)->GetCount(), 1);
  EXPECT_EQ(language->GetSubItemAt(1)->GetCount(), 0);
  m.Click(menu, "item_language");
  // The root menu stays open under its sub-menu, hence two windows.
  ASSERT_EQ(OpenMenuWindows(), 2);
  auto* sub = dynamic_cast<WindowImplBase*>(WindowFromHandle(language->GetSubMenuWindow()));
  ASSERT_NE(sub, nullptr);
  // Beside the root menu.
  RECT rootRect, subRect;
  ::GetWindowRect(menu->GetHWND(), &rootRect);
  ::GetWindowRect(sub->GetHWND(), &subRect);
  // The sub-menu may overlap the root by the list's inset of 5, but no more.
  EXPECT_GE(subRect.left, rootRect.right - 5);
  h.backend.DumpPng(sub->GetHWND(), std::string(HALVO_SHOT_DIR) + "/assist_menu_language.png");
  CControlUI* de = apptest::Find(sub, "Deutsch");
  ASSERT_NE(de, nullptr);
  // This closes both menus, so the pointers into them, language included, are stale from here on
  // and are looked up again below.
  m.Click(sub, "Deutsch");
  EXPECT_EQ(OpenMenuWindows(), 0);
  EXPECT_EQ(h.language->GetCurrentLanguage(), "Deutsch");
  // The test sends no language message itself: the choice in the menu has to reach the main window
  // on its own.
  EXPECT_EQ(apptest::TextOf(m.wnd, "BtnRecoverMode"), "Dateien retten");
  // The menu opens in the new language, the mark on it.
  menu = m.OpenMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(apptest::TextOf(menu, "item_help"), "Hilfe");
  language = dynamic_cast<CMenuElementUI*>(apptest::Find(menu, "item_language"));
  ASSERT_NE(language, nullptr);
  EXPECT_EQ(language->GetSubItemAt(1)->GetCount(), 1);
  kit::HeadlessBackend::Key(menu->GetHWND(), VK_ESCAPE);
  PumpPendingMessages();
}

}  // namespace
