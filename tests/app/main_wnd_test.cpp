// The main window as the program opens it: its four pages from the built-in
// layouts, the wizard's steps, a language switch and the file-type filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/main_wnd.h"
#include "kit/tree_node_ui.h"
#include "kit/container_ui.h"
#include "kit/option_ui.h"
#include "kit/text.h"
#include "kit/tab_layout_ui.h"
#include "tests/app/app_harness.h"

namespace {

using halvo::CMainWnd;

using apptest::ShotPath;

// The window lives on the heap and deletes itself when destroyed, as in the program.
struct OpenMain {
  // The harness must outlive this object, since only a reference is kept; the tests declare it
  // first, so it is destroyed last. The closing pump lets the window finish its queued start-up
  // work before a test reads positions or texts.
  explicit OpenMain(apptest::Harness& h) : harness(h) {
    wnd = new CMainWnd;
    hwnd = wnd->Create(0, halvo::kMainWndTitle, 0x10CF0000u, 0x60000u, 0, 0, 800, 500);
    PumpPendingMessages();
  }
  // A test may already have closed the window, as the wizard test does through the system menu.
  // Then wnd points at a deleted object and only the handle may still be asked about, which is why
  // IsWindow decides whether there is anything left to destroy.
  ~OpenMain() {
    if (::IsWindow(hwnd)) ::DestroyWindow(hwnd);
    // Its last act is the quit message that ends the program's loop.
    EXPECT_EQ(0, CPaintManagerUI::MessageLoop());
  }
  // A control inside a hidden page or bar still reports itself visible, so the whole chain of
  // parents has to agree. An unknown name also gives false, the same answer as a hidden control.
  bool Visible(const std::string& name) {
    CControlUI* c = wnd->PaintManager().FindControl(name);
    if (!c) return false;
    for (CControlUI* up = c; up; up = up->GetParent())
      if (!up->IsVisible()) return false;
    return true;
  }
  // The cast of a null pointer gives null, so a missing control and one that is not an option both
  // count as not selected.
  bool Selected(const std::string& name) {
    auto* o = dynamic_cast<COptionUI*>(wnd->PaintManager().FindControl(name));
    return o && o->IsSelected();
  }
  // The pump handles whatever the click has queued, so callers can check the new page or text
  // straight away.
  void Click(const std::string& name) {
    apptest::ClickControl(wnd, name);
    PumpPendingMessages();
  }
  std::string Text(const std::string& name) { return apptest::TextOf(wnd, name); }
  apptest::Harness& harness;
  CMainWnd* wnd;
  HWND hwnd;
};

TEST(MainWnd, OpensAtItsOwnSizeWithEveryPageBuilt) {
  apptest::Harness h;
  OpenMain m(h);
  ASSERT_TRUE(::IsWindow(m.hwnd));
  // The text after << is evaluated only when the check fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(m.wnd->LayoutProblems().empty()) << m.wnd->LayoutProblems().front();
  RECT r;
  ::GetWindowRect(m.hwnd, &r);
  // Create was given 800 by 500; the window must come out at its own 1000 by 650 all the same.
  EXPECT_EQ(1000, r.right - r.left);
  EXPECT_EQ(650, r.bottom - r.top);
  EXPECT_STREQ("FileRecoveryWnd", m.wnd->GetWindowClassName());
  auto* pages = dynamic_cast<CTabLayoutUI*>(m.wnd->PaintManager().FindControl("TabPage"));
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(4, pages->GetCount());
  EXPECT_EQ(CMainWnd::kHomePage, m.wnd->CurrentPage());
  // The controls each page's work needs are there, made by the program's own factory.
  for (const char* name : {"BtnRecoverMode", "BtnCreateImageMode", "TxtMainInfo", "DiskList", "PartitionListBar",
                           "Label1", "Label10", "FileTypePhoto", "OptVideoFile", "BtnPhoto", "TypeTree", "FileList",
                           "ChkSelAll", "PreviewEdit", "BtnScan", "BtnPrev", "SelectedFileInfo"})
    EXPECT_NE(m.wnd->PaintManager().FindControl(name), nullptr) << name;
  EXPECT_STREQ("DiskListUI", m.wnd->PaintManager().FindControl("DiskList")->GetClass());
  EXPECT_STREQ("FileTreeUI", m.wnd->PaintManager().FindControl("TypeTree")->GetClass());
  EXPECT_STREQ("ButtonExUI", m.wnd->PaintManager().FindControl("BtnRecoverMode")->GetClass());
  // Home: no banner, no footer; the product name from the language file.
  EXPECT_FALSE(m.Visible("ToolBar2"));
  EXPECT_FALSE(m.Visible("ToolBar3"));
  EXPECT_TRUE(m.Visible("SubBar1"));
  EXPECT_EQ(h.Text("Messages", "MSG1209"), m.Text("LblProductName"));
  EXPECT_TRUE(h.backend.DumpPng(m.hwnd, ShotPath("main_home")));
  // The rounded corner is see-through; the title bar is the caption.
  EXPECT_EQ(h.backend.PixelAt(m.hwnd, 0, 0) >> 24, 0u);
  // The hit test takes screen coordinates, and the points here are plain offsets into the window.
  // The two agree only while the window stands at the screen's origin, where it was created.
  EXPECT_EQ(HTCAPTION, ::SendMessage(m.hwnd, WM_NCHITTEST, 0, MakeLParam(200, 18)));
  const RECT& close = m.wnd->PaintManager().FindControl("closebtn")->GetPos();
  EXPECT_EQ(HTCLIENT, ::SendMessage(m.hwnd, WM_NCHITTEST, 0, MakeLParam(close.left + 5, close.top + 5)));
  // Two pixels inside the corner of the 1000 by 650 window; this point has to move if the opening
  // size changes.
  EXPECT_EQ(HTBOTTOMRIGHT, ::SendMessage(m.hwnd, WM_NCHITTEST, 0, MakeLParam(998, 648)));
  // Maximised, the restore button takes the maximise button's place, and back.
  for (const auto& [command, zoomed] : {std::pair{SC_MAXIMIZE, true}, std::pair{SC_RESTORE, false}}) {
    ::SendMessage(m.hwnd, WM_SYSCOMMAND, command, 0);
    PumpPendingMessages();
    EXPECT_EQ(zoomed, ::IsZoomed(m.hwnd) != 0);
    EXPECT_EQ(!zoomed, m.Visible("maxbtn")) << zoomed;
    EXPECT_EQ(zoomed, m.Visible("restorebtn")) << zoomed;
  }
}

// The file-type page at the window's own size: every caption of its check
// boxes shows whole, and the last column keeps clear of the scroll bar.
TEST(MainWnd, FileTypeCaptionsShowWholeAndTheColumnsKeepClearOfTheScrollBar) {
  apptest::Harness h;
  OpenMain m(h);
  // The page is opened directly, without the wizard's steps. The pump after it matters because the
  // positions read below exist only once the page has been laid out.
  m.wnd->ShowFileTypePage();
  PumpPendingMessages();
  auto* column = dynamic_cast<CContainerUI*>(m.wnd->PaintManager().FindControl("FileTypeColumn"));
  ASSERT_NE(column, nullptr);
  // The bar takes a strip at the column's right edge. If that strip began at 900, the rightmost
  // option could end at 888 at the latest to keep the 12 pixels asked for below.
  const int barLeft = column->GetPos().right - CContainerUI::kScrollBarWidth;
  int options = 0, rightmost = 0;
  // A stack of controls still to visit replaces recursion: containers push their children and are
  // not measured, so options are found at whatever depth the layout nests them. The visiting order
  // does not matter, as only a maximum and a count are kept.
  std::vector<CControlUI*> todo{column};
  while (!todo.empty()) {
    CControlUI* c = todo.back();
    todo.pop_back();
    if (auto* box = dynamic_cast<CContainerUI*>(c)) {
      for (int i = 0; i < box->GetCount(); ++i) todo.push_back(box->GetItemAt(i));
      continue;
    }
    auto* option = dynamic_cast<COptionUI*>(c);
    // An option's user data lists its extensions, such as jpg|jpeg. Options without any are left
    // out of the measuring.
    if (!option || option->GetUserData().empty()) continue;
    ++options;
    const RECT& r = option->GetPos();
    rightmost = std::max(rightmost, static_cast<int>(r.right));
    // Measured in the option's own font, which may differ from the window's default. The caption
    // starts after the left padding, so padding and text together must fit the width.
    kit::Size need = kit::MeasureText(option->GetText(), m.wnd->PaintManager().GetFont(option->GetFont()),
                                      kit::DT_SINGLELINE);
    EXPECT_LE(option->GetTextPadding().left + need.cx, r.right - r.left) << option->GetText() << " is cut";
  }
  // Without this, a walk that found no options would leave rightmost at 0 and the gap check would
  // pass for nothing.
  EXPECT_GT(options, 0);
  EXPECT_GE(barLeft - rightmost, 12) << "the last column runs into the scroll bar";
}

// One window goes through all the steps, and each step starts on the page the one before it left.
// Inserting or moving a step changes what the later clicks act on.
TEST(MainWnd, WizardStepsThroughModeDiskAndFileTypesAndBack) {
  apptest::Harness h;
  OpenMain m(h);
  m.Click("BtnRecoverMode");
  EXPECT_EQ(CMainWnd::kScanPage, m.wnd->CurrentPage());
  EXPECT_TRUE(m.Visible("ToolBar2") && m.Visible("ToolBar3") && m.Visible("SubBar2"));
  EXPECT_FALSE(m.Visible("SubBar1"));
  for (const char* shown : {"BtnScan", "BtnAdvanceScan", "BtnLoadImage", "TabFileType", "TabRecover"})
    EXPECT_TRUE(m.Visible(shown)) << shown;
  EXPECT_FALSE(m.Visible("BtnCreateImage"));
  EXPECT_FALSE(m.Visible("BtnRecover"));
  EXPECT_EQ(h.Text("Messages", "MSG0501"), m.Text("Txt1"));
  EXPECT_EQ(h.Text("Messages", "MSG0503"), m.Text("TabScan"));
  EXPECT_TRUE(h.backend.DumpPng(m.hwnd, ShotPath("main_scan")));

  // The advanced scan is reached through its step once a medium was chosen.
  m.wnd->PaintManager().FindControl("TabFileType")->SetEnabled(true);
  // No medium is chosen in this test, so both controls are enabled by hand; after the recover mode
  // is entered the advanced button is disabled, as the language test also finds.
  m.wnd->PaintManager().FindControl("BtnAdvanceScan")->SetEnabled(true);
  m.Click("BtnAdvanceScan");
  EXPECT_EQ(CMainWnd::kFileTypePage, m.wnd->CurrentPage());
  EXPECT_TRUE(m.Selected("TabFileType"));
  EXPECT_TRUE(m.Visible("BtnScan"));
  EXPECT_FALSE(m.Visible("BtnAdvanceScan"));
  EXPECT_FALSE(m.Visible("BtnLoadImage"));
  EXPECT_EQ(h.Text("Messages", "MSG0601"), m.Text("Txt1"));
  EXPECT_TRUE(h.backend.DumpPng(m.hwnd, ShotPath("main_filetype")));

  // Back: file types -> disk -> home; Escape does not close the window.
  m.Click("BtnPrev");
  EXPECT_EQ(CMainWnd::kScanPage, m.wnd->CurrentPage());
  EXPECT_TRUE(m.Selected("TabScan"));
  m.Click("BtnPrev");
  EXPECT_EQ(CMainWnd::kHomePage, m.wnd->CurrentPage());
  kit::HeadlessBackend::Key(m.hwnd, VK_ESCAPE);
  PumpPendingMessages();
  EXPECT_TRUE(::IsWindow(m.hwnd));

  // Create-image mode: only its own button and the first step.
  m.Click("BtnCreateImageMode");
  EXPECT_EQ(CMainWnd::kScanPage, m.wnd->CurrentPage());
  // Both modes use the same scan page, so the page number cannot tell them apart; m_mode does,
  // with 1 for creating an image and 0 for recovering.
  EXPECT_EQ(1, m.wnd->m_mode);
  EXPECT_TRUE(m.Visible("BtnCreateImage"));
  for (const char* hidden : {"BtnScan", "BtnAdvanceScan", "BtnLoadImage", "TabFileType", "TabRecover"})
    EXPECT_FALSE(m.Visible(hidden)) << hidden;
  EXPECT_EQ(h.Text("Messages", "MSG0211"), m.Text("TabScan"));
  EXPECT_TRUE(h.backend.DumpPng(m.hwnd, ShotPath("main_create_image")));
  // The mode is chosen on the home page, so the way back leads there first. Entering recovery
  // again must bring back everything the image mode had hidden.
  m.Click("BtnPrev");
  m.Click("BtnRecoverMode");
  EXPECT_EQ(0, m.wnd->m_mode);
  EXPECT_TRUE(m.Visible("BtnScan") && m.Visible("TabFileType") && m.Visible("TabRecover"));

  // The results page goes back to where the scan started.
  for (bool fromTypes : {true, false}) {
    // No scan runs here, so the flag that remembers its starting page is set by hand. With true,
    // Back must lead to the file types, with false to the disk page.
    m.wnd->m_scanFromTypePage = fromTypes;
    m.wnd->ShowRecoverPage();
    EXPECT_TRUE(m.Visible("BtnRecover"));
    EXPECT_TRUE(m.Visible("SelectedFileInfo"));
    m.Click("BtnPrev");
    EXPECT_EQ(fromTypes ? CMainWnd::kFileTypePage : CMainWnd::kScanPage, m.wnd->CurrentPage()) << fromTypes;
  }
  // Closing through the system menu (Alt+F4) asks nothing.
  ::SendMessage(m.hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
  PumpPendingMessages();
  EXPECT_FALSE(::IsWindow(m.hwnd));
}

TEST(MainWnd, ModeButtonsDescribeThemselvesWhenThePointerEnters) {
  apptest::Harness h;
  OpenMain m(h);
  for (const auto& [button, key] : {std::pair{"BtnCreateImageMode", "MSG0102"}, std::pair{"BtnRecoverMode", "MSG0101"}}) {
    const RECT& r = m.wnd->PaintManager().FindControl(button)->GetPos();
    // The pointer goes to the middle of each button in turn, so the second round also proves that
    // the first button's description is replaced.
    kit::HeadlessBackend::MouseMove(m.hwnd, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    PumpPendingMessages();
    EXPECT_EQ(h.Text("Messages", key), m.Text("TxtMainInfo")) << button;
  }
}

TEST(MainWnd, LanguageChangeRewritesTextsOfTheCurrentPage) {
  apptest::Harness h;
  {
    std::ifstream in(h.dir / "Languages/English.ini");
    std::stringstream all;
    all << in.rdbuf();
    std::string text = all.str();
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"BtnPrev=Back", "BtnPrev=Zurueck"},
                                  {"MSG0801=Scan complete", "MSG0801=Fertig"},
                                  {"MSG0802=Files found: %s.", "MSG0802=%s Dateien gefunden."},
                                  {"MSG1209=Free Halvo Video Recovery", "MSG1209=Halvo Frei"},
                                  {"BtnAdvanceScan=Advanced Scan", "BtnAdvanceScan=Erweitert"},
                                  {"MSG0503=Scan", "MSG0503=Suchen"},
                                  {"MSG0807=Photo", "MSG0807=Foto"}}) {
      // Only the first match is replaced, and the rest of its line stays. The assertion stops the
      // test if the English file was reworded, as a missed replacement would otherwise show up
      // later as a wrong text.
      auto at = text.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      text.replace(at, from.size(), to);
    }
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // SetLanguage is called with its name.
    std::ofstream(h.dir / "Languages/Plain.ini") << text;
  }
  OpenMain m(h);
  m.Click("BtnRecoverMode");
  // Three blank records are enough, since only their number appears in the text. They must be
  // there before the results page is shown.
  m.wnd->m_foundFiles.resize(3);
  m.wnd->ShowRecoverPage();
  h.language->SetLanguage("Plain");
  ::SendMessage(m.hwnd, halvo::kMsgLanguageChanged, 0, 0);
  // The message was sent, not posted, so its handler has already returned and no pump is needed
  // before these checks.
  EXPECT_EQ("Zurueck", m.Text("BtnPrev"));
  // A disabled control takes its new text too, and stays disabled.
  EXPECT_EQ("Erweitert", m.Text("BtnAdvanceScan"));
  EXPECT_FALSE(m.wnd->PaintManager().FindControl("BtnAdvanceScan")->IsEnabled());
  EXPECT_EQ("Halvo Frei", m.Text("LblProductName"));
  EXPECT_EQ("Fertig", m.Text("Txt1"));
  // The page bar and the type tree take the new texts on this page too.
  EXPECT_EQ("Suchen", m.Text("TabScan"));
  EXPECT_EQ("Foto", m.wnd->m_nodePhoto->GetItemText());
  // The %s of the swapped sentence becomes the count 3, wrapped in font and colour marks. The
  // sentence after it stays English because only the counting part was replaced in the file.
  EXPECT_EQ("{f 7}{c #316D1E}3{/c}{/f} Dateien gefunden. Tick the files you want back, then click Recover.",
            m.Text("Txt2"));
  PumpPendingMessages();
  EXPECT_TRUE(h.backend.DumpPng(m.hwnd, ShotPath("main_recover")));
}

// The options of one group, in layout order.
std::vector<COptionUI*> OptionsOf(CMainWnd* w, const char* group) {
  std::vector<COptionUI*> out;
  auto* rows = static_cast<CContainerUI*>(w->PaintManager().FindControl(group)->GetInterface("Container"));
  // Counting starts at 1, so the group's first row is passed over and index 0 of the result is the
  // first option of the second row. Every later row must be a container holding options only, as
  // the casts are not checked.
  for (int r = 1; r < rows->GetCount(); ++r) {
    auto* row = static_cast<CContainerUI*>(rows->GetItemAt(r)->GetInterface("Container"));
    for (int i = 0; i < row->GetCount(); ++i) out.push_back(static_cast<COptionUI*>(row->GetItemAt(i)->GetInterface("Option")));
  }
  return out;
}

TEST(MainWnd, FileTypeOptionsNarrowTheSearchPattern) {
  apptest::Harness h;
  OpenMain m(h);
  auto photo = OptionsOf(m.wnd, "FileTypePhoto");
  auto audio = OptionsOf(m.wnd, "FileTypeAudio");
  auto video = OptionsOf(m.wnd, "FileTypeVideo");
  // These counts are asserted, not just expected, because the lines below index into the lists.
  ASSERT_EQ(38u, photo.size());
  ASSERT_EQ(19u, audio.size());
  ASSERT_EQ(30u, video.size());
  // Everything ticked: every extension once, in order; "rm" belongs to the video option.
  const std::string all = halvo::BuildFilterString();
  EXPECT_EQ(0u, all.find("*.3g2|*.3gp|*.acd|*.aiff|*.ajp|*.amr|*.arw|*.asf|*.at3|*.au|*.avi|*.bmp"));
  // The 87 options give 91 extensions: one option can carry several, as jpg|jpeg does, while an
  // extension listed by two options has a single entry in the map.
  EXPECT_EQ(91u, halvo::g_typeFilterExtensions.size());
  EXPECT_EQ(static_cast<CControlUI*>(video[1]), halvo::g_typeFilterExtensions.at("rm"));
  EXPECT_NE(std::string::npos, photo[2]->GetBkImage().find("FileIcon/jpg.png"));
  EXPECT_EQ("jpg|jpeg", photo[2]->GetUserData());

  struct Step {
    const char* what;
    std::function<void()> act;
    std::string pattern;  // "" = empty; otherwise the pattern's start
    bool hasRm;
  };
  auto tick = [](COptionUI* o, bool on) { o->Selected(on); };
  auto group = [&](const char* head) {
    auto* o = dynamic_cast<COptionUI*>(m.wnd->PaintManager().FindControl(head));
    // This flips the group's head option, so the result depends on the state before it. All groups
    // start ticked, so the first use on each one clears it.
    o->Selected(!o->IsSelected());
  };
  // The steps build on each other and must keep their order. The first three empty the pattern;
  // ticking jpg then adds two extensions, with jpeg sorted before jpg, and mp3 joins them until
  // jpg is unticked and mp3 is left alone.
  const Step steps[] = {
      {"no photos", [&] { group("OptPhotoFile"); }, "*.3g2|*.3gp|*.acd|*.aiff|*.ajp|*.amr|*.asf", true},
      {"no audio: rm goes too", [&] { group("OptAudioFile"); }, "*.3g2|*.3gp|*.ajp|*.asf|*.avi|*.divx|*.dv|*.f4v", false},
      {"no video", [&] { group("OptVideoFile"); }, "", false},
      {"jpg alone", [&] { tick(photo[2], true); }, "*.jpeg|*.jpg", false},
      {"and mp3", [&] { tick(audio[0], true); }, "*.jpeg|*.jpg|*.mp3", false},
      {"jpg off again", [&] { tick(photo[2], false); }, "*.mp3", false},
  };
  for (const Step& s : steps) {
    s.act();
    // There is no pump after the step, so a change to an option has to reach the filter at once.
    const std::string p = halvo::BuildFilterString();
    // An empty pattern needs its own check, because find("") returns 0 on any string and the
    // prefix check would accept everything.
    if (s.pattern.empty()) EXPECT_EQ("", p) << s.what;
    else EXPECT_EQ(0u, p.find(s.pattern)) << s.what << ": " << p;
    // The added bar lets the last extension match too, and the bar in the search text keeps longer
    // extensions that begin with rm from counting.
    EXPECT_EQ(s.hasRm, (p + "|").find("*.rm|") != std::string::npos) << s.what;
  }
  EXPECT_EQ(halvo::g_typeFilterExtensions.end(), halvo::g_typeFilterExtensions.find("rm"));
  // The page's buttons tick or untick a whole group; twice leaves it as it was.
  m.wnd->m_tabPage->SelectItem(CMainWnd::kFileTypePage);
  m.wnd->ShowFileTypePage();
  PumpPendingMessages();
  m.Click("BtnVideo");
  // The 30 extensions of the video group plus the mp3 left over from the steps.
  EXPECT_EQ(30u + 1u, halvo::g_typeFilterExtensions.size());
  m.Click("BtnVideo");
  EXPECT_EQ("*.mp3", halvo::BuildFilterString());
  m.Click("BtnAudio");
  // The audio group's 19 options carry 21 extensions, and mp3, already ticked, is one of them.
  EXPECT_EQ(21u, halvo::g_typeFilterExtensions.size());
  // With the video group unticked, rm now belongs to the audio option that also lists it; with
  // everything ticked, the video option held it.
  EXPECT_EQ(static_cast<CControlUI*>(audio[9]), halvo::g_typeFilterExtensions.at("rm"));
}

}  // namespace
