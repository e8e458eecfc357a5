// The message boxes and progress windows as laid out with the shipped texts:
// every control the windows use is there, inside the window and big enough for
// its text; each is written as a PNG for a person to look at.
#include <gtest/gtest.h>

#include <cairo.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/message_box.h"
#include "app/pop_up_wnd.h"
#include "kit/image.h"
#include "kit/text.h"
#include "tests/app/app_harness.h"

namespace {

using apptest::FocusedWindow;

class Shown : public halvo::CPopUpWnd {
 public:
  explicit Shown(const std::string& file) { SetSkinXml(file); }
  void OnFinalMessage(HWND) override {}
};

using apptest::ShotPath;

// Whether a control's text fits it as drawn (one line, or wrapped when multi-line).
void ExpectFits(WindowImplBase* w, const std::string& name, bool wraps, const std::string& where) {
  CControlUI* c = apptest::Find(w, name);
  ASSERT_NE(c, nullptr) << where << " " << name;
  if (!c->IsVisible()) return;
  RECT client;
  ::GetClientRect(w->GetHWND(), &client);
  const RECT& r = c->GetPos();
  EXPECT_FALSE(r.IsEmpty()) << where << " " << name;
  // Inside the window and inside every container above it (or it is cut off).
  for (CControlUI* up = c->GetParent(); up; up = up->GetParent()) {
    const RECT& p = up->GetPos();
    EXPECT_TRUE(r.left >= p.left && r.top >= p.top && r.right <= p.right && r.bottom <= p.bottom)
        << where << " " << name << " sticks out of its container";
  }
  EXPECT_TRUE(r.left >= client.left && r.top >= client.top && r.right <= client.right && r.bottom <= client.bottom)
      << where << " " << name;
  if (c->GetText().empty()) return;
  const kit::FontSpec& font = w->PaintManager().GetDefaultFont();
  kit::Size need = wraps ? kit::MeasureText(c->GetText(), font, kit::DT_WORDBREAK, r.Width())
                         : kit::MeasureText(c->GetText(), font, kit::DT_SINGLELINE);
  if (wraps) EXPECT_LE(need.cy, r.Height()) << where << " " << name << ": " << c->GetText();
  else EXPECT_LE(need.cx, r.Width() + 1) << where << " " << name << ": " << c->GetText();
}

// The share of pixels of the window that differ from the golden picture by more
// than a small step in any channel (font smoothing may move a little).
double DifferenceFromGolden(const kit::HeadlessBackend& backend, HWND hwnd, const std::string& golden) {
  std::ifstream in(std::string(HALVO_SOURCE_DIR) + "/tests/app/golden/" + golden, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto image = kit::Image::Decode(bytes);
  const auto* shown = backend.Find(hwnd);
  if (!image || !shown || image->Width() != shown->width || image->Height() != shown->height) return 1.0;
  cairo_surface_t* s = image->Surface();
  cairo_surface_flush(s);
  const uint8_t* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  long off = 0;
  for (int y = 0; y < shown->height; ++y)
    for (int x = 0; x < shown->width; ++x) {
      uint32_t a = reinterpret_cast<const uint32_t*>(data + y * stride)[x];
      uint32_t b = shown->pixels[static_cast<size_t>(y) * shown->width + x];
      for (int shift = 0; shift < 32; shift += 8) {
        int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d > 24 || d < -24) {
          ++off;
          break;
        }
      }
    }
  return static_cast<double>(off) / (shown->width * shown->height);
}

TEST(Layouts, MessageBoxesShowTheirLongestTextsWhole) {
  apptest::Harness h;
  apptest::Driver driver;
  const char* names[] = {"error", "confirm", "information", "warning", "question"};
  // The longest question the program asks, in the size the program asks it.
  const std::string longest = h.Text("Messages", "MSG0805");
  for (int type = 0; type < 5; ++type) {
    driver.Later([&, type] {
      PumpPendingMessages();
      WindowImplBase* box = FocusedWindow();
      ASSERT_NE(box, nullptr);
      for (const char* n : {"title", "closebtn", "okbtn"}) ExpectFits(box, n, false, names[type]);
      if (halvo::CMessageBox::AsksQuestion(type)) ExpectFits(box, "cancelbtn", false, names[type]);
      ExpectFits(box, "message", true, names[type]);
      EXPECT_TRUE(h.backend.DumpPng(box->GetHWND(), ShotPath(std::string("messagebox_") + names[type])));
      // The question box, looked over by eye, kept as the picture to compare with.
      if (type == halvo::MB_TYPE_QUESTION)
        EXPECT_LT(DifferenceFromGolden(h.backend, box->GetHWND(), "messagebox_question.png"), 0.002);
      // The rounded corner is see-through, the body is not.
      EXPECT_EQ(h.backend.PixelAt(box->GetHWND(), 0, 0) >> 24, 0u) << names[type];
      EXPECT_EQ(h.backend.PixelAt(box->GetHWND(), 60, 80) >> 24, 0xFFu) << names[type];
      // The grey frame follows both bottom corners round, not stopping short of them.
      RECT rc;
      ::GetClientRect(box->GetHWND(), &rc);
      for (const bool left : {true, false}) {
        int frame = 0;
        // Inside the corner square, off the straight lines: only an arc puts frame there.
        for (int y = rc.bottom - 5; y < rc.bottom - 1; ++y)
          for (int dx = 1; dx < 5; ++dx) {
            const Color c = h.backend.PixelAt(box->GetHWND(), left ? dx : rc.right - 1 - dx, y);
            if ((c >> 24) > 0x80 && kit::RedOf(c) < 0xD0) ++frame;
          }
        EXPECT_GE(frame, 2) << names[type] << (left ? " bottom left" : " bottom right");
      }
      box->Close(1);
    });
    halvo::CMessageBox::Show(0, type, nullptr, longest, 420, 190);
  }
}

TEST(Layouts, ProgressWindowsHoldTheControlsTheirWorkUses) {
  apptest::Harness h;
  apptest::Owner main;
  struct Case {
    const char* file;
    const char* section;
    int w, h;
    std::vector<const char*> controls;
    const char* wrapped;  // a multi-line text, or null
  };
  const Case cases[] = {
      {"ScanProcessWnd.xml", "ScanWnd", 350, 250,
       {"Title", "stage", "closebtn", "progress", "percent", "sectors", "totalfile", "time", "cancelbtn"}, nullptr},
      {"SearchProcessWnd.xml", "SearchProcessWnd", 370, 220,
       {"Title", "closebtn", "progress", "percent", "stage", "cancelbtn"}, nullptr},
      {"CreateImageProcessWnd.xml", "CreateImageWnd", 450, 270,
       {"Title", "closebtn", "progress", "percent", "stage", "sectors", "time", "cancelbtn"}, "description"},
      {"RecoverProcessWnd.xml", "RecoverProcessWnd", 500, 240,
       {"Title", "Description", "closebtn", "progress", "current", "recovered", "percent", "DetailList", "OpenBtn",
        "FinishBtn", "CancelBtn", "DetailBtn"},
       nullptr},
      {"PreviewProcessWnd.xml", "PreviewProcessWnd", 370, 220,
       {"Title", "FileName", "closebtn", "progress", "percent", "stage", "cancelbtn"}, nullptr},
  };
  for (const Case& c : cases) {
    Shown w(c.file);
    ASSERT_TRUE(w.CreateCentered(main.GetHWND(), c.w, c.h)) << c.file;
    EXPECT_TRUE(w.LayoutProblems().empty()) << c.file << ": " << w.LayoutProblems().front();
    PumpPendingMessages();
    w.ApplyLanguage(c.section);
    PumpPendingMessages();
    RECT rc;
    ::GetWindowRect(w.GetHWND(), &rc);
    EXPECT_EQ(rc.Width(), c.w) << c.file;
    EXPECT_EQ(rc.Height(), c.h) << c.file;
    for (const char* n : c.controls) ExpectFits(&w, n, std::string(n) == "Description", c.file);
    if (c.wrapped) ExpectFits(&w, c.wrapped, true, c.file);
    std::string shot = std::string(c.file).substr(0, std::string(c.file).size() - 4);
    EXPECT_TRUE(h.backend.DumpPng(w.GetHWND(), ShotPath(shot))) << c.file;
    ::DestroyWindow(w.GetHWND());
  }
}

}  // namespace
